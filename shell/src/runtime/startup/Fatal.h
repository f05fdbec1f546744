#pragma once

#include <string_view>

namespace shell
{

// Exit status of a fatal error: the process ends at once, without clean-up.
inline constexpr int kFatalExitCode = 7;

// Writes the message to standard error and ends the process at once.
[[noreturn]] void fatal(std::string_view message);

// Routes uncaught exceptions (std::terminate) and Qt's fatal messages through fatal().
void installFatalHandler();

} // namespace shell
