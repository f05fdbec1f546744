#include "platform/InstallerStart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{

QByteArray waitForFile(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (text.endsWith("done\n"))
                return text;
        }
        QThread::msleep(50);
    }
    return {};
}

} // namespace

// The setup program must not hold on to our open files (a listening socket it inherited would stay bound in the
// new version it starts), and must not end with our session.
TEST(InstallerStart, StartsTheProgramInItsOwnSessionWithoutOurFiles)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("setup");
    const QString report = dir.filePath("report");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "{ ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; ps -o sid= -p $$; echo \"$1 $2\"; echo done; }"
               " > \"$0.report.tmp\" && mv \"$0.report.tmp\" \"$(dirname \"$0\")/report\"\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // An open file that a plain fork and exec would hand on.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 3);
    const std::unique_ptr<platform::InstallerStart> installer = platform::createInstallerStart();
    EXPECT_EQ(installer->start(script, { "--update", "two words" }), std::nullopt);
    const QList<QByteArray> lines = waitForFile(report).split('\n');
    ::close(inheritable);

    ASSERT_GE(lines.size(), 4);
    // 0, 1, 2 and the one ls itself opens.
    EXPECT_LE(lines[0].trimmed().split(' ').size(), 4) << lines[0].constData();
    EXPECT_FALSE(lines[0].split(' ').contains(QByteArray::number(inheritable))) << lines[0].constData();
    EXPECT_NE(lines[1].trimmed().toInt(), ::getsid(0));
    EXPECT_EQ(lines[2], "--update two words");

    EXPECT_NE(installer->start(dir.filePath("missing"), {}), std::nullopt);
}
