#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace shell
{

class Shell;

// The desktop side of start-up (single instance, tray icon); its commands and exit hooks go into the Shell.
class DesktopIntegration
{
public:
    virtual ~DesktopIntegration() = default;

    // Runs before any window exists. False when another instance took over: this process then ends with 0.
    virtual bool claimSingleInstance() = 0;
    // Runs once the main window exists. An error text ends the start.
    virtual std::optional<QString> setup() = 0;
};

// Provided by the desktop integration library, or by a no-op when the shell is built without it.
std::unique_ptr<DesktopIntegration> createDesktopIntegration(Shell &shell);

} // namespace shell
