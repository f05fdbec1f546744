#pragma once

#include "updater/Updater.h"

namespace config
{
struct AppContext;
}

namespace updater
{

// The updater's settings from the application context: its one endpoint and public key, the running version, and
// our platform keys ("linux-x86_64-<package kind>", then "linux-x86_64"); the setup program's folder goes under
// the system's temporary folder.
UpdaterSettings updaterSettingsFor(const config::AppContext &context);

} // namespace updater
