/*
 * Checks ReloadBackoff, which gives the pause before reloading a crashed page. The pause starts at
 * 500 ms and doubles while crashes follow each reload closely, up to 60 s. It returns to 500 ms
 * once the page stayed up a minute after its reload.
 */
#include "runtime/windows/ReloadBackoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace
{

// Crashes at the given seconds after the start; the pauses before each reload.
std::vector<long long> pauses(const std::vector<double> &crashSeconds)
{
    shell::ReloadBackoff backoff;
    const auto start = shell::ReloadBackoff::Clock::time_point {};
    std::vector<long long> result;
    for (double at : crashSeconds) {
        // Seconds become milliseconds counted from the backoff clock's epoch.
        const auto crashedAt = start + std::chrono::duration_cast<std::chrono::milliseconds>(at * 1s);
        result.push_back(backoff.nextDelay(crashedAt).count());
    }
    return result;
}

TEST(ReloadBackoff, DoublesWhileThePageKeepsCrashingAndStartsAgainOnceItStayedUp)
{
    struct Case {
        const char *what;
        std::vector<double> crashes;
        std::vector<long long> pauses;
    };
    // In the last case, the crash at 3 s waits 2 s, so the page reloads at 5 s. The crash at 70 s
    // comes 65 s after that, over a minute, so the pause is 500 again. In the third case, the
    // crash at 127 s would double to 64 s and is capped at 60 s. The page reloads at 187 s and
    // crashes at 188 s, so the pause stays 60000.
    const Case cases[] = {
        { "one crash", { 10 }, { 500 } },
        { "crashing at once after each reload", { 0, 0.6, 1.7, 3.8, 8, 16.5 }, { 500, 1000, 2000, 4000, 8000, 16000 } },
        { "never longer than a minute", { 0, 1, 3, 7, 15, 31, 63, 127, 188 },
            { 500, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 } },
        { "a minute up after the reload starts again", { 0, 1, 3, 70 }, { 500, 1000, 2000, 500 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(pauses(c.crashes), c.pauses) << c.what;
}

} // namespace
