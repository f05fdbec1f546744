#pragma once

#include <functional>

namespace config
{
struct AppContext;
}

namespace updater
{
struct UpdaterSettings;
}

namespace shell
{

struct ProgramOptions {
    // Runs once the application exists and before anything reads the context: a test build of the program may
    // change the running version and the updater's settings here. The release program changes nothing.
    std::function<void(config::AppContext &context, updater::UpdaterSettings &updater)> adjust;
};

// The whole program: start-up, the event loop and every way it ends. Returns the process's exit code.
int runProgram(int argc, char *argv[], const ProgramOptions &options = {});

} // namespace shell
