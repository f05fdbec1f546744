#include "desktop/DesktopShell.h"
#include "config/AppContext.h"
#include "desktop/EdgeLogin.h"
#include "desktop/IncomingPopup.h"
#include "platform/Tray.h"
#include "platform/fakes/FakeDesktop.h"
#include "platform/fakes/FakeMediaSessions.h"
#include "runtime/Shell.h"
#include "runtime/windows/ShellWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace
{

// Runs the event loop until the check holds or the limit passes; returns the check's last value.
bool eventually(const std::function<bool()> &check, std::chrono::milliseconds limit = 5s)
{
    QDeadlineTimer deadline(limit);
    while (!check() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return check();
}

// An https port whose connections are taken and never answered: a page there never finishes loading.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                socket->setParent(&m_server);
        });
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

class DesktopShellTest : public ::testing::Test
{
protected:
    DesktopShellTest()
    {
        m_shell.events().listen(QStringLiteral("main"), shell::EdgeLogin::kWaitingEvent);
        m_desktop.registerCommands(m_shell.commands());
    }

    // Calls a program command as a page of `main` would; the reply lands in m_replies.
    void call(const QString &command, const QJsonObject &args = {})
    {
        const shell::CommandCall commandCall { shell::CommandArgs(command, args), QStringLiteral("main"), true,
            shell::Responder(m_nextId++,
                [this](const QString &reply) { m_replies.append(QJsonDocument::fromJson(reply.toUtf8()).object()); }) };
        ASSERT_TRUE(m_shell.commands().dispatch(commandCall)) << command.toStdString();
    }

    shell::DesktopPlatform fakes()
    {
        auto screens
            = std::make_unique<platform::FakeScreenWorkArea>(platform::WorkArea { QRect(0, 0, 1920, 1040), 1.0 });
        auto hints = std::make_unique<platform::FakeWindowHints>();
        m_hints = hints.get();
        return shell::DesktopPlatform { std::move(screens), std::move(hints),
            std::make_shared<platform::FakeMediaSessionManager>(),
            std::make_shared<platform::FakeReachabilityProbe>() };
    }

    SilentServer m_pbx;
    const config::AppContext m_context = config::buildAppContext();
    shell::Shell m_shell { m_context };
    platform::FakeWindowHints *m_hints = nullptr;
    shell::DesktopShell m_desktop { m_shell.windows(), m_shell, m_shell.events(), fakes(), m_pbx.host(), 150ms };
    double m_nextId = 1;
    QList<QJsonObject> m_replies;
};

TEST_F(DesktopShellTest, TheWatchdogRemovesASignInWindowWhosePageNeverFinishes)
{
    QElapsedTimer clock;
    clock.start();
    call(QStringLiteral("edge_login"), { { "url", QStringLiteral("https://%1/signin").arg(m_pbx.host()) } });
    ASSERT_TRUE(eventually([&] { return m_shell.windows().find(shell::EdgeLogin::kLabel) != nullptr; }));
    EXPECT_FALSE(m_shell.windows().find(shell::EdgeLogin::kLabel)->isVisible());

    ASSERT_TRUE(eventually([&] { return !m_replies.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_EQ(m_replies.front().value("ok"), true);
    EXPECT_EQ(m_replies.front().value("result"), QJsonValue::Null);
    EXPECT_EQ(m_shell.windows().find(shell::EdgeLogin::kLabel), nullptr);
}

TEST_F(DesktopShellTest, TheIncomingWindowOpensInTheWorkAreaCornerOffTheTaskbar)
{
    call(QStringLiteral("incoming_popup"), { { "caller", QStringLiteral("Jón") } });
    shell::ShellWindow *window = m_shell.windows().find(shell::IncomingPopup::kLabel);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pos(), QPoint(1564, 912));
    EXPECT_EQ(window->size(), QSize(340, 112));
    EXPECT_EQ(m_hints->offTaskbar, QList<QWidget *> { window });

    call(QStringLiteral("incoming_caller"));
    ASSERT_EQ(m_replies.size(), 2);
    EXPECT_EQ(m_replies.at(1).value("result"), QStringLiteral("Jón"));

    call(QStringLiteral("incoming_popup"));
    EXPECT_TRUE(eventually([&] { return m_shell.windows().find(shell::IncomingPopup::kLabel) == nullptr; }));
}

TEST_F(DesktopShellTest, ASignInPageThatLeavesHttpsEndsTheSignInWithAnError)
{
    call(QStringLiteral("edge_login"), { { "url", QStringLiteral("https://%1/signin").arg(m_pbx.host()) } });
    shell::ShellWindow *window = m_shell.windows().find(shell::EdgeLogin::kLabel);
    ASSERT_NE(window, nullptr);
    window->page()->load(QUrl(QStringLiteral("http://%1/elsewhere").arg(m_pbx.host())));

    ASSERT_TRUE(eventually([&] { return !m_replies.isEmpty(); }, 2s));
    EXPECT_EQ(m_replies.front().value("ok"), false);
    EXPECT_EQ(m_replies.front().value("error"),
        QStringLiteral("URL not allowed: the sign-in window follows only https addresses, not http://%1/elsewhere")
            .arg(m_pbx.host()));
    EXPECT_EQ(m_shell.windows().find(shell::EdgeLogin::kLabel), nullptr);
}

TEST_F(DesktopShellTest, ClosingTheMainWindowHidesItWithATrayHostAndMinimisesItWithout)
{
    ASSERT_EQ(m_shell.createStartupWindows(), std::nullopt);
    auto tray = std::make_unique<platform::FakeTray>();
    platform::FakeTray *host = tray.get();
    m_desktop.setupTray(std::move(tray));
    shell::ShellWindow *main = m_shell.windows().find(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);

    // The tray host goes away while the program runs: the next close finds it gone.
    host->host = false;
    main->close();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());

    main->showNormal();
    host->host = true;
    main->close();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(m_shell.windows().find(QStringLiteral("main")), main);

    emit host->openRequested();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(DesktopShellTest, TheRealTrayShowsItsTextsAndItsMenuOpensTheMainWindowAndQuitsWith0)
{
    ASSERT_EQ(m_shell.createStartupWindows(), std::nullopt);
    shell::ShellWindow *main = m_shell.windows().find(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);
    // As the program makes it: the main window's title is the tooltip.
    const std::string_view title = m_context.config.windows.front().title;
    std::unique_ptr<platform::Tray> tray = platform::createTray(
        m_shell.windowIcon(), QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    auto *icon = tray->findChild<QSystemTrayIcon *>();
    ASSERT_NE(icon, nullptr);
    m_desktop.setupTray(std::move(tray));

    EXPECT_EQ(icon->toolTip(), QStringLiteral("Vestralun sími"));
    ASSERT_NE(icon->contextMenu(), nullptr);
    const QList<QAction *> actions = icon->contextMenu()->actions();
    QStringList texts;
    for (const QAction *action : actions)
        texts.append(action->text());
    ASSERT_EQ(texts, (QStringList { QStringLiteral("Opna"), QStringLiteral("Hætta") }));

    main->hide();
    actions.at(0)->trigger();
    EXPECT_TRUE(main->isVisible());
    main->showMinimized();
    actions.at(0)->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
    // A left click on the icon.
    main->hide();
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(main->isVisible());

    // "Hætta" ends the event loop with 0; were it not to, the loop ends with 3.
    QTimer::singleShot(0, actions.at(1), &QAction::trigger);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    limit.start(5s);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(ShellTeardown, AWindowOwnedByAnotherIsDeletedOnceWhateverTheLabels)
{
    const config::AppContext context = config::buildAppContext();
    auto shell = std::make_unique<shell::Shell>(context);
    for (const auto &[owner, owned] : { std::pair { "a-owner", "b-owned" }, std::pair { "d-owner", "c-owned" } }) {
        shell::WindowOptions options;
        options.label = QString::fromLatin1(owner);
        options.url = QUrl(QStringLiteral("about:blank"));
        options.visible = false;
        shell::ShellWindow *ownerWindow = shell->createWindow(options);
        ASSERT_NE(ownerWindow, nullptr);
        options.label = QString::fromLatin1(owned);
        options.owner = ownerWindow;
        ASSERT_NE(shell->createWindow(options), nullptr);
    }
    shell.reset(); // a double delete would crash here
    SUCCEED();
}

} // namespace
