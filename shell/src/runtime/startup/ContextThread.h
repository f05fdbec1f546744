#pragma once

#include "config/AppContext.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace shell
{

// The application context is large and built in one go, so it gets a thread with a big stack of its own.
inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs work on a new thread with the given stack size and waits for it. Returns the system's error text when
// the thread cannot be created (work has not run then).
std::optional<std::string> runWithStack(std::size_t stackSize, const std::function<void()> &work);

// Builds the application context on its own thread while the caller waits; a failure is fatal.
config::AppContext buildAppContextOnOwnThread();

} // namespace shell
