#pragma once

#include "desktop/CanReach.h"
#include "desktop/EdgeLogin.h"
#include "desktop/IncomingPopup.h"
#include "media/MediaPause.h"
#include "platform/MediaSessions.h"
#include "platform/ReachabilityProbe.h"
#include "platform/ScreenWorkArea.h"
#include "platform/Tray.h"
#include "platform/WindowHints.h"
#include "runtime/bridge/CommandDispatcher.h"
#include "runtime/bridge/EventHub.h"
#include "runtime/windows/WindowFactory.h"
#include "runtime/windows/WindowRegistry.h"

#include <chrono>
#include <memory>

namespace shell
{

// The platform services the desktop half uses; the system's own, or fakes in tests.
struct DesktopPlatform {
    std::unique_ptr<platform::ScreenWorkArea> screens;
    std::unique_ptr<platform::WindowHints> hints;
    std::shared_ptr<platform::MediaSessionManager> mediaSessions;
    std::shared_ptr<platform::ReachabilityProbe> probe;

    static DesktopPlatform system();
};

// The desktop half of the shell: the tray icon and the program's seven commands.
class DesktopShell
{
public:
    DesktopShell(WindowRegistry &windows, WindowFactory &factory, EventHub &events, DesktopPlatform platform,
        const QString &pbxHost, std::chrono::milliseconds loginWatchdogDelay = EdgeLogin::kLoginWatchdogDelay);

    void registerCommands(CommandDispatcher &commands);
    // "Opna" shows the main window, "Hætta" ends the event loop with 0. Closing the main window hides it while a
    // tray host shows the icon to bring it back, and minimises it otherwise.
    void setupTray(std::unique_ptr<platform::Tray> tray);
    // The exit path leaves nothing paused; it waits for a pause that is still being applied.
    void resumeMediaOnExit();

private:
    WindowRegistry &m_windows;
    DesktopPlatform m_platform;
    std::shared_ptr<media::MediaPause> m_mediaPause;
    media::MediaPauseWorker m_mediaWorker;
    IncomingPopup m_incoming;
    EdgeLogin m_edgeLogin;
    CanReach m_canReach;
    std::unique_ptr<platform::Tray> m_tray;
};

} // namespace shell
