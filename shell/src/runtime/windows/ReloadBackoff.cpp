/*
 * Computes doubling reload pauses from crash times.
 */
#include "runtime/windows/ReloadBackoff.h"

#include <algorithm>

namespace shell
{

std::chrono::milliseconds ReloadBackoff::nextDelay(Clock::time_point crashedAt)
{
    const bool keepsCrashing = m_lastReload && crashedAt - *m_lastReload < kLongest;
    // A crash within 60 s of the last scheduled reload doubles the pause: 500, 1000, 2000 ms, up
    // to 60000.
    m_delay = keepsCrashing ? std::min(m_delay * 2, kLongest) : kShortest;
    m_lastReload = crashedAt + m_delay;
    return m_delay;
}

} // namespace shell
