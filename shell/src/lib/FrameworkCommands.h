#pragma once

namespace shell
{

class CommandDispatcher;
class EventHub;
class WindowRegistry;

// The framework's own commands that the interface uses ("event.*", "window.*", "app.*"). They run after the
// permission check and act on the calling window.
void addFrameworkCommands(CommandDispatcher &commands, WindowRegistry &windows, EventHub &events);

} // namespace shell
