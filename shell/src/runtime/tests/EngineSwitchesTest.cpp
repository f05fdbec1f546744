/*
 * Checks joinSwitches, which appends added engine switches to those already given. Runs of spaces
 * collapse to one space. A --disable-features=list present in both strings is merged at the first
 * one's place, giving A,B,C. --enable-features is never merged with it, and a bare
 * --disable-features without "=" is left as it is.
 */
#include "runtime/startup/EngineSwitches.h"

#include <gtest/gtest.h>

namespace
{

TEST(EngineSwitches, OursFollowTheSwitchesAlreadyGiven)
{
    const struct {
        const char *existing;
        const char *added;
        const char *joined;
    } cases[] = {
        { "", "--a --b", "--a --b" },
        { "--use-fake-ui-for-media-stream", "--a  --b", "--use-fake-ui-for-media-stream --a --b" },
        { "--x", "", "--x" },
        { "--disable-features=A --y", "--disable-features=B,C --z", "--disable-features=A,B,C --y --z" },
        { "--enable-features=A", "--disable-features=B", "--enable-features=A --disable-features=B" },
        { "--disable-features", "--disable-features=B", "--disable-features --disable-features=B" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell::joinSwitches(c.existing, c.added), c.joined) << c.existing << " + " << c.added;
}

} // namespace
