#include "DesktopShell.h"

#include "AppConfig.h"
#include "Fatal.h"
#include "Shell.h"
#include "WindowFront.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>

namespace shell
{

namespace
{

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

DesktopShell::DesktopShell(Shell &shell)
    : m_shell(shell)
{
}

DesktopShell::~DesktopShell() = default;

bool DesktopShell::claimSingleInstance()
{
    m_instance = platform::createSingleInstance(fromView(config::kIdentifier));
    const auto role = m_instance->claim(QDir::currentPath(), QCoreApplication::arguments());
    if (!m_instance->errorString().isEmpty())
        fatal("error while running the application: " + m_instance->errorString().toStdString());
    if (role == platform::SingleInstance::Role::Second)
        return false;
    // What a later launch hands over is ignored: it only brings the program forward.
    QObject::connect(
        m_instance.get(), &platform::SingleInstance::secondInstance, m_instance.get(), [this] { showMain(m_shell); });
    addCommands();
    return true;
}

std::optional<QString> DesktopShell::setup()
{
    m_tray = platform::createTray(m_shell.windowIcon(), fromView(config::kMainWindowTitle));
    QObject::connect(m_tray.get(), &platform::Tray::openRequested, m_tray.get(), [this] { showMain(m_shell); });
    QObject::connect(m_tray.get(), &platform::Tray::quitRequested, m_tray.get(), [] { QCoreApplication::exit(0); });
    return std::nullopt;
}

void DesktopShell::addCommands()
{
    m_screens = platform::createScreenWorkArea();
    m_hints = platform::createWindowHints();
    m_mediaPause = std::make_shared<media::MediaPause>(platform::createMediaSessionManager());
    m_incoming = std::make_unique<IncomingPopup>(m_shell, *m_screens, *m_hints);
    m_edgeLogin = std::make_unique<EdgeLogin>(m_shell, fromView(config::kPbxHost));
    m_canReach = std::make_unique<CanReach>(platform::createReachabilityProbe());

    CommandDispatcher &commands = m_shell.commands();
    commands.add(QStringLiteral("show_main"), [this](const CommandCall &call) {
        showMain(m_shell);
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("show_login"), [this](const CommandCall &call) {
        m_edgeLogin->show();
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("pause_media"), [this](const CommandCall &call) {
        const bool paused = call.args.requiredBool(QStringLiteral("paused"));
        media::request_media_pause(m_mediaPause, paused);
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("incoming_caller"), [this](const CommandCall &call) { m_incoming->caller(call); });
    commands.add(QStringLiteral("incoming_popup"), [this](const CommandCall &call) { m_incoming->popup(call); });
    commands.add(QStringLiteral("can_reach"), [this](const CommandCall &call) { m_canReach->handle(call); });
    commands.add(QStringLiteral("edge_login"), [this](const CommandCall &call) { m_edgeLogin->handle(call); });

    // The exit path leaves nothing paused; it waits for a pause that is still being applied.
    m_shell.addExitHook([record = m_mediaPause] {
        record->pause_wanted.exchange(false);
        media::apply_media_pause(*record);
    });
}

std::unique_ptr<DesktopIntegration> createDesktopIntegration(Shell &shell)
{
    return std::make_unique<DesktopShell>(shell);
}

} // namespace shell
