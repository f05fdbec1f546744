/*
 * Checks the fatal exit path and UnixSignalWatcher. fatal, and the handler set by
 * installFatalHandler, write the message to stderr and end the process with kFatalExitCode. Death
 * tests run each of these in a child process, so the test binary itself survives.
 * UnixSignalWatcher delivers chosen Unix signals through its received signal on the Qt event loop.
 */
#include "runtime/startup/Fatal.h"
#include "runtime/startup/UnixSignalWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace
{

TEST(Fatal, WritesTheMessageAndEndsAtOnceWithTheFatalCode)
{
    // The threadsafe style starts the child by re-running the test binary instead of only forking,
    // which suits a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shell::fatal("Failed to setup app: no tray"), testing::ExitedWithCode(shell::kFatalExitCode),
        "Failed to setup app: no tray\n$");
}

TEST(Fatal, AnUncaughtExceptionIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::installFatalHandler();
            // An exception that leaves a thread's body is never caught.
            std::thread([] { throw std::runtime_error("context build failed"); }).join();
        },
        testing::ExitedWithCode(shell::kFatalExitCode), "fatal error: context build failed");
}

TEST(Fatal, AQtFatalMessageEndsWithTheFatalCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::installFatalHandler();
            qFatal("Could not load the Qt platform plugin \"%s\"", "nowhere");
        },
        testing::ExitedWithCode(shell::kFatalExitCode), "Could not load the Qt platform plugin \"nowhere\"");
}

TEST(UnixSignalWatcher, ASignalArrivesOnTheEventLoop)
{
    shell::UnixSignalWatcher watcher({ SIGUSR1, SIGUSR2 });
    QList<int> received;
    QObject::connect(&watcher, &shell::UnixSignalWatcher::received, [&](int number) { received.append(number); });
    // SIGUSR2 is raised first and must also arrive first.
    std::raise(SIGUSR2);
    std::raise(SIGUSR1);
    const QDeadlineTimer deadline(5000);
    // Events are processed in 50 ms slices until both signals arrive or 5 s pass.
    while (received.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(received, (QList<int> { SIGUSR2, SIGUSR1 }));
}

} // namespace
