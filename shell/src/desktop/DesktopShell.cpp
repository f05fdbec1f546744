/*
 * Connects the desktop features to the shell. system() gathers the platform services, and the
 * constructor shares them with media pausing, the incoming-call popup, the sign-in window and the
 * reachability probe. registerCommands exposes seven commands. setupTray connects the tray's open
 * and quit actions and decides what closing the main window does.
 */
#include "desktop/DesktopShell.h"

#include "config/AppConfig.h"
#include "desktop/WindowFront.h"
#include "runtime/windows/ShellWindow.h"

#include <QCoreApplication>
#include <QJsonValue>

namespace shell
{

namespace
{

QString mainWindowLabel()
{
    // The size is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(config::kMainWindowLabel.data(), qsizetype(config::kMainWindowLabel.size()));
}

} // namespace

DesktopPlatform DesktopPlatform::system()
{
    return DesktopPlatform { platform::createScreenWorkArea(), platform::createWindowHints(),
        platform::createMediaSessionManager(), platform::createReachabilityProbe() };
}

// Members are initialised in header declaration order, which puts m_platform before m_mediaPause,
// m_incoming and m_canReach. Those members read its services after it has taken them over.
// Reordering the header fields would have them read an uninitialised member.
DesktopShell::DesktopShell(WindowRegistry &windows, WindowFactory &factory, EventHub &events, DesktopPlatform platform,
    const QString &pbxHost, std::chrono::milliseconds loginWatchdogDelay)
    : m_windows(windows)
    , m_platform(std::move(platform))
    , m_mediaPause(std::make_shared<media::MediaPause>(m_platform.mediaSessions))
    , m_mediaWorker(m_mediaPause)
    , m_incoming(windows, factory, *m_platform.screens, *m_platform.hints)
    , m_edgeLogin(windows, factory, events, pbxHost, loginWatchdogDelay)
    , m_canReach(m_platform.probe)
{
}

void DesktopShell::registerCommands(CommandDispatcher &commands)
{
    commands.add(QStringLiteral("show_main"), [this](const CommandCall &call) {
        showMain(m_windows);
        // Answers null right after showMain returns.
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("show_login"), [this](const CommandCall &call) {
        m_edgeLogin.show();
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("pause_media"), [this](const CommandCall &call) {
        const bool paused = call.args.requiredBool(QStringLiteral("paused"));
        m_mediaWorker.request(paused);
        call.responder.resolve(QJsonValue::Null);
    });
    // These four hand the whole call over, and the handler answers it itself.
    commands.add(QStringLiteral("incoming_caller"), [this](const CommandCall &call) { m_incoming.caller(call); });
    commands.add(QStringLiteral("incoming_popup"), [this](const CommandCall &call) { m_incoming.popup(call); });
    commands.add(QStringLiteral("can_reach"), [this](const CommandCall &call) { m_canReach.handle(call); });
    commands.add(QStringLiteral("edge_login"), [this](const CommandCall &call) { m_edgeLogin.handle(call); });
}

void DesktopShell::setupTray(std::unique_ptr<platform::Tray> tray)
{
    m_tray = std::move(tray);
    // The tray is the context object, so both connections end with it.
    QObject::connect(m_tray.get(), &platform::Tray::openRequested, m_tray.get(), [this] { showMain(m_windows); });
    QObject::connect(m_tray.get(), &platform::Tray::quitRequested, m_tray.get(), [] { QCoreApplication::exit(0); });
    // Without a main window, no close action is set.
    if (ShellWindow *main = m_windows.find(mainWindowLabel())) {
        // Asked at each close: a tray host may come or go while the program runs.
        main->setCloseAction([tray = m_tray.get()] {
            // The raw pointer is owned by m_tray, which keeps the tray alive as long as this
            // object.
            return tray->hostAvailable() ? ShellWindow::CloseAction::Hide : ShellWindow::CloseAction::Minimize;
        });
    }
}

void DesktopShell::resumeMediaOnExit()
{
    // Resumes through the worker so no pause is left behind at exit.
    m_mediaWorker.resumeNow();
}

} // namespace shell
