#pragma once

#include <string>
#include <string_view>

namespace shell {

// Qt WebEngine 6 takes engine switches from QTWEBENGINE_CHROMIUM_FLAGS (program arguments reach the engine only
// behind --webEngineArgs, and not at all while that variable is set). Switches already there stay first.
inline constexpr char kEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

std::string joinSwitches(std::string_view existing, std::string_view added);

// Adds the switches to the engine's flags; must run before the QApplication exists.
void addEngineSwitches(std::string_view switches);

} // namespace shell
