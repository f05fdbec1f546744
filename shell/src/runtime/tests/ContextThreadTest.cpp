/*
 * Checks runWithStack. It runs a piece of work on another thread with a chosen stack size and
 * returns an error, without running the work, when that thread cannot be made.
 */
#include "runtime/startup/ContextThread.h"

#include <pthread.h>

#include <gtest/gtest.h>

namespace
{

TEST(ContextThread, WorkRunsOnAThreadWithTheRequestedStack)
{
    std::size_t stackSize = 0;
    bool otherThread = false;
    const pthread_t caller = pthread_self();
    const auto error = shell::runWithStack(shell::kContextStackSize, [&] {
        pthread_attr_t attributes;
        // pthread_getattr_np reports the running thread's actual attributes, including its stack
        // size. A failed ASSERT here only leaves the lambda.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stackSize);
        pthread_attr_destroy(&attributes);
        otherThread = !pthread_equal(caller, pthread_self());
    });
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(otherThread);
    // The check is at least 8 MiB rather than equal, since the system may round a requested stack
    // size up.
    EXPECT_GE(stackSize, std::size_t(8 * 1024 * 1024));
}

TEST(ContextThread, AThreadThatCannotBeMadeIsAnError)
{
    bool ran = false;
    // Smaller than PTHREAD_STACK_MIN: refused by the system.
    const auto error = shell::runWithStack(1, [&] { ran = true; });
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(ran);
}

} // namespace
