#pragma once

#include "CanReach.h"
#include "DesktopIntegration.h"
#include "EdgeLogin.h"
#include "IncomingPopup.h"
#include "MediaPause.h"
#include "ScreenWorkArea.h"
#include "SingleInstance.h"
#include "Tray.h"
#include "WindowHints.h"

#include <memory>

namespace shell
{

// The desktop half of the shell: one instance per user, the tray icon, and the program's seven commands.
class DesktopShell : public DesktopIntegration
{
public:
    explicit DesktopShell(Shell &shell);
    ~DesktopShell() override;

    bool claimSingleInstance() override;
    std::optional<QString> setup() override;

private:
    void addCommands();

    Shell &m_shell;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<platform::Tray> m_tray;
    std::unique_ptr<platform::ScreenWorkArea> m_screens;
    std::unique_ptr<platform::WindowHints> m_hints;
    std::shared_ptr<media::MediaPause> m_mediaPause;
    std::unique_ptr<IncomingPopup> m_incoming;
    std::unique_ptr<EdgeLogin> m_edgeLogin;
    std::unique_ptr<CanReach> m_canReach;
};

} // namespace shell
