#pragma once

namespace config
{
struct Configuration;
}

namespace shell
{

class CommandDispatcher;
class EventHub;
class WindowRegistry;

// The framework's own commands that the interface uses ("event.*", "window.*", "app.*"). They run after the
// permission check and act on the calling window.
// The application's name, version and identifier come from `app`.
void addFrameworkCommands(
    CommandDispatcher &commands, WindowRegistry &windows, EventHub &events, const config::Configuration &app);

} // namespace shell
