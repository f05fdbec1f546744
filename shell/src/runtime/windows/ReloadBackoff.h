#pragma once

#include <chrono>
#include <optional>

namespace shell
{

// When to reload a page whose renderer crashed: soon the first time, then after a pause that doubles while it keeps
// crashing, up to a longest pause; a page that then stays up for that long starts again from the shortest.
class ReloadBackoff
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kShortest { 500 };
    static constexpr std::chrono::milliseconds kLongest { 60'000 };

    // The pause before the reload that follows a crash at `crashedAt`.
    std::chrono::milliseconds nextDelay(Clock::time_point crashedAt);

private:
    std::optional<Clock::time_point> m_lastReload;
    std::chrono::milliseconds m_delay { 0 };
};

} // namespace shell
