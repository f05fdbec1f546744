/*
 * Checks that joinSwitches puts our switches after those already given, one space between, none
 * when either is empty.
 */
#include "EngineSwitches.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineSwitches, OursFollowTheSwitchesAlreadyGiven)
{
    EXPECT_EQ(shell::joinSwitches("", "--a --b"), "--a --b");
    EXPECT_EQ(shell::joinSwitches("--use-fake-ui-for-media-stream", "--a --b"), "--use-fake-ui-for-media-stream --a --b");
    EXPECT_EQ(shell::joinSwitches("--x", ""), "--x");
}

} // namespace
