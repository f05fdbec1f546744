#pragma once

#include <string>
#include <string_view>

namespace shell
{

// Qt WebEngine 6 takes engine switches from QTWEBENGINE_CHROMIUM_FLAGS (program arguments reach the engine only
// behind --webEngineArgs, and not at all while that variable is set).
inline constexpr char kEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// The engine is never told that the microphone was granted (the grant answers the capture request only), so it
// would hide host ICE candidates behind mDNS names a PBX cannot resolve, and gather none at all where multicast is
// unavailable. The interface takes the microphone before an offer and relies on real host addresses.
inline constexpr std::string_view kHostCandidateSwitches = "--disable-features=WebRtcHideLocalIpsWithMdns";

// Appends switches to a switch string. The engine keeps only the last of repeated switches, so feature lists
// (--enable-features, --disable-features) given on both sides are merged into the first one.
std::string joinSwitches(std::string_view existing, std::string_view added);

// Adds the switches to the engine's flags; must run before the QApplication exists.
void addEngineSwitches(std::string_view switches);

} // namespace shell
