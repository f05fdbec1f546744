#include "desktop/EdgeLogin.h"

#include "config/AppConfig.h"
#include "desktop/WindowFront.h"
#include "runtime/windows/ShellPage.h"
#include "runtime/windows/ShellWindow.h"

#include <QJsonValue>
#include <QTimer>

namespace shell
{

namespace
{

const QString kTitle = QStringLiteral("Innskráning");
constexpr QSizeF kLoginWindowSize { 480.0, 680.0 };

QString mainLabel()
{
    return QString::fromUtf8(config::kMainWindowLabel.data(), qsizetype(config::kMainWindowLabel.size()));
}

} // namespace

const QString EdgeLogin::kLabel = QStringLiteral("edge-login");
const QString EdgeLogin::kWaitingEvent = QStringLiteral("edge-login-waiting");

EdgeLogin::EdgeLogin(WindowRegistry &windows, WindowFactory &factory, EventHub &events, const QString &pbxHost,
    std::chrono::milliseconds watchdogDelay, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_factory(factory)
    , m_events(events)
    , m_address(pbxHost)
    , m_watchdogDelay(watchdogDelay)
{
}

void EdgeLogin::handle(const CommandCall &call)
{
    const QString text = call.args.requiredString(QStringLiteral("url"));
    const auto parsed = m_address.parse(text);
    if (const auto *error = std::get_if<QString>(&parsed)) {
        call.responder.reject(*error);
        return;
    }
    Request request { std::get<QUrl>(parsed), call.responder };

    ShellWindow *old = m_windows.find(kLabel);
    if (!old) {
        build(request);
        return;
    }
    // One sign-in window at a time: the old one goes first (its own call then answers), then this one is built.
    if (m_next)
        m_next->responder.resolve(QJsonValue::Null); // superseded before it had a window
    m_next = std::move(request);
    if (!old->property("replacing").toBool()) {
        old->setProperty("replacing", true);
        // The registry has let the label go by the time this runs.
        connect(old, &QObject::destroyed, this, [this] {
            if (auto next = std::exchange(m_next, std::nullopt))
                build(*next);
        });
        old->hide();
        old->deleteLater();
    }
}

void EdgeLogin::show()
{
    if (ShellWindow *window = m_windows.find(kLabel))
        bringToFront(window);
}

void EdgeLogin::build(const Request &request)
{
    WindowOptions options;
    options.label = kLabel;
    options.url = request.start;
    options.title = kTitle;
    options.innerSize = kLoginWindowSize;
    options.interfacePage = false;
    // A page that sends the window anywhere but https ends the sign-in with an error instead of a blank window.
    auto refusal = std::make_shared<QString>();
    auto windowRef = std::make_shared<QPointer<ShellWindow>>();
    options.allowNavigation = [refusal, windowRef](const QUrl &url, bool isMainFrame) {
        if (SignInAddress::mayFollow(url))
            return true;
        if (isMainFrame && refusal->isEmpty() && *windowRef) {
            *refusal = QStringLiteral("URL not allowed: the sign-in window follows only https addresses, not ")
                + url.toDisplayString();
            QMetaObject::invokeMethod(windowRef->data(), &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    };
    options.owner = m_windows.find(mainLabel());
    options.visible = false;

    ShellWindow *window = m_factory.createWindow(options);
    if (!window) {
        request.responder.reject(QStringLiteral("a window labelled \"%1\" already exists").arg(kLabel));
        return;
    }

    *windowRef = window;
    auto pageShown = std::make_shared<bool>(false);
    connect(window->page(), &QWebEnginePage::loadFinished, window,
        [this, window, start = request.start, pageShown, refusal] {
            if (refusal->isEmpty()) // a refused page only closes the window
                pageLoaded(window, start, pageShown);
        });
    connect(window, &QObject::destroyed, this, [this, responder = request.responder, refusal] {
        m_events.emitTo(mainLabel(), kWaitingEvent, false);
        if (refusal->isEmpty())
            responder.resolve(QJsonValue::Null);
        else
            responder.reject(*refusal);
    });
    // A window that never needed the user is removed; one that was shown waits for the user without a limit.
    QTimer::singleShot(m_watchdogDelay, window, [window, pageShown] {
        if (!*pageShown)
            window->deleteLater();
    });
}

void EdgeLogin::pageLoaded(ShellWindow *window, const QUrl &start, const std::shared_ptr<bool> &pageShown)
{
    if (SignInAddress::isStartPage(window->page()->url(), start)) {
        // Signed in: close after this handler has returned.
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (std::exchange(*pageShown, true))
        return;
    bringToFront(window);
    m_events.emitTo(mainLabel(), kWaitingEvent, true);
}

} // namespace shell
