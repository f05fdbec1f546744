/*
 * Runs the single-instance client as separate processes that share one temporary directory and
 * identifier, then reads the lines each one prints to learn which became first and what it was
 * handed. The tests cover a hand-over with arguments and a working directory, several launches at
 * once, a socket file left by an ended instance, a killed first instance, and a stopped first
 * instance that never answers. SINGLE_INSTANCE_CLIENT is the client's path, given to the build as
 * a macro.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

const QString kIdentifier = QStringLiteral("is.example.guard-test");

class SingleInstanceTest : public ::testing::Test
{
protected:
    // Arguments follow the client's order DIR IDENTIFIER SERVE_MS and then extra. A
    // handOverLimitMs of 0 or less leaves the environment untouched, so the client uses its
    // built-in limit.
    std::unique_ptr<QProcess> launch(
        int serveMs, const QStringList &extra = {}, const QString &cwd = QDir::tempPath(), int handOverLimitMs = 0)
    {
        auto process = std::make_unique<QProcess>();
        if (handOverLimitMs > 0) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HAND_OVER_LIMIT_MS"), QString::number(handOverLimitMs));
            process->setProcessEnvironment(environment);
        }
        process->setWorkingDirectory(cwd);
        process->start(QStringLiteral(SINGLE_INSTANCE_CLIENT),
            QStringList { m_dir.path(), kIdentifier, QString::number(serveMs) } + extra);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits up to 15 s in total for one whole line, because waitForReadyRead can return with only
    // part of one. An empty string means no line arrived in time.
    static QString firstLine(QProcess &process)
    {
        QDeadlineTimer deadline(15000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // Returns everything the process printed, without empty lines. A process still running at the
    // limit is read as far as it got.
    static QStringList finish(QProcess &process, int limitMs = 15000)
    {
        process.waitForFinished(limitMs);
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverAndEndsWithZero)
{
    auto first = launch(4000);
    ASSERT_EQ(firstLine(*first), "first");

    QTemporaryDir elsewhere;
    // The second runs from another directory, so the reported working directory must be its own
    // and not the first's.
    auto second = launch(4000, { QStringLiteral("--flag"), QStringLiteral("tel:123") }, elsewhere.path());
    ASSERT_TRUE(second->waitForFinished(12000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), "second");

    const QStringList reported = finish(*first);
    // The whole argument list after the program name, as the second process received it.
    EXPECT_EQ(reported,
        QStringList {
            QStringLiteral("handover|%1|%2 %3 4000 --flag tel:123").arg(elsewhere.path(), m_dir.path(), kIdentifier) });
}

// All six start together. Whatever order they race in, exactly one prints "first", the other five
// print "second", and the first reports five hand-overs before its 5 s run ends.
TEST_F(SingleInstanceTest, SimultaneousLaunchesMakeExactlyOneFirstInstance)
{
    constexpr int launches = 6;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < launches; ++i)
        processes.push_back(launch(5000, { QString::number(i) }));

    int firsts = 0, seconds = 0, handovers = 0;
    for (auto &process : processes) {
        for (const QString &line : finish(*process)) {
            firsts += line == QLatin1String("first");
            seconds += line == QLatin1String("second");
            handovers += line.startsWith(QLatin1String("handover|"));
        }
        EXPECT_EQ(process->exitCode(), 0);
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(seconds, launches - 1);
    EXPECT_EQ(handovers, launches - 1);
}

TEST_F(SingleInstanceTest, StaleSocketOfAnEndedInstanceIsReplaced)
{
    // A socket file whose owner is gone, as a killed instance leaves it.
    const QByteArray path = QDir(m_dir.path()).filePath(kIdentifier + QStringLiteral(".socket")).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);

    auto first = launch(3000);
    ASSERT_EQ(firstLine(*first), "first");
    auto second = launch(3000);
    EXPECT_EQ(finish(*second), QStringList { QStringLiteral("second") });
    // firstLine already consumed "first", so the single remaining line is the hand-over.
    EXPECT_EQ(finish(*first).size(), 1);
}

TEST_F(SingleInstanceTest, KilledInstanceLeavesTheNextLaunchFirst)
{
    auto first = launch(30000);
    ASSERT_EQ(firstLine(*first), "first");
    // A kill gives the guard no chance to tidy up, so the next launch must cope with whatever was
    // left behind.
    first->kill();
    first->waitForFinished(5000);

    auto next = launch(500);
    EXPECT_EQ(finish(*next), QStringList { QStringLiteral("first") });
}

TEST_F(SingleInstanceTest, SecondLaunchEndsWithZeroWhenTheFirstNeverAnswers)
{
    auto first = launch(60000);
    ASSERT_EQ(firstLine(*first), "first");
    ::kill(pid_t(first->processId()), SIGSTOP);

    // The limit is the system's 10 s, shortened here.
    QDeadlineTimer limit(14000);
    // The environment sets a 300 ms hand-over limit. The second must give up, still print "second"
    // and exit with 0 well inside the 14 s deadline.
    auto second = launch(1000, {}, QDir::tempPath(), 300);
    const bool ended = second->waitForFinished(14000);
    ::kill(pid_t(first->processId()), SIGCONT);
    first->kill();
    first->waitForFinished(5000);

    ASSERT_TRUE(ended);
    EXPECT_FALSE(limit.hasExpired());
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), "second");
}

} // namespace
