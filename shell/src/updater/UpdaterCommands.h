#pragma once

namespace shell
{
class CommandDispatcher;
}

namespace updater
{

class Updater;

// The framework's updater commands ("updater.check", "updater.download", "updater.install",
// "updater.download_and_install") and the release of a handle ("resources.close"), answered from `updater`.
void addUpdaterCommands(shell::CommandDispatcher &commands, Updater &updater);

} // namespace updater
