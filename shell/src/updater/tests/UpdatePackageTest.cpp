/*
 * Checks PackageFile: it is made in a fresh owner-only folder of its own, filled piece by piece by
 * write(), closed by finish(), and removed with its folder when destroyed, except after
 * startSetupProgram() succeeds. write() refuses bytes that cannot start a "#!/bin/sh\n" script,
 * and the setup program is started as /bin/sh with the script's path first.
 */
#include "updater/UpdatePackage.h"
#include "platform/fakes/FakeInstallerStart.h"
#include "updater/UpdateError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace
{

mode_t modeOf(const QString &path)
{
    // Zero-initialised, so a failed stat records a failure and gives mode 0.
    struct stat status {
    };
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    // Only the permission bits, so a folder compares as 0700 without its type bits.
    return status.st_mode & 0777;
}

} // namespace

TEST(UpdatePackage, IsWrittenPieceByPieceIntoAPrivateFolderThatGoesWithIt)
{
    QTemporaryDir root;
    auto package = std::make_unique<updater::PackageFile>(root.path());
    const QString folder = QFileInfo(package->path()).absolutePath();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(package->path()), 0600u);
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("vestralun-update-"));
    // nullopt means the piece was accepted.
    for (const char *piece : { "#!/b", "in/sh\n", "exit 0\n" })
        EXPECT_EQ(package->write(piece), std::nullopt);
    package->finish();
    QFile file(package->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "#!/bin/sh\nexit 0\n");

    // A second package gets a folder of its own.
    updater::PackageFile second(root.path());
    // second lives to the end of the test, so both folders exist at once and must differ.
    EXPECT_NE(QFileInfo(second.path()).absolutePath(), folder);

    package.reset();
    // Destroying the package removes its folder along with the file.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(UpdatePackage, RefusesWhatIsNoSetupProgramFromItsFirstBytes)
{
    QTemporaryDir root;
    {
        updater::PackageFile windows(root.path());
        // A refused start gives a message instead of nullopt.
        EXPECT_NE(windows.write(QByteArray("MZ\x90\x00", 4)), std::nullopt);
        updater::PackageFile zip(root.path());
        EXPECT_EQ(zip.write("#!/bin/"), std::nullopt);
        // "#!/bin/" was an acceptable prefix, but with "bash\n" the start is no longer
        // "#!/bin/sh\n".
        EXPECT_NE(zip.write("bash\n"), std::nullopt);
        updater::PackageFile empty(root.path());
        // Nothing written, or only a prefix of the expected start, is refused at finish().
        EXPECT_THROW(empty.finish(), updater::UpdateError);
        updater::PackageFile cut(root.path());
        EXPECT_EQ(cut.write("#!/bin"), std::nullopt);
        EXPECT_THROW(cut.finish(), updater::UpdateError);
    }
    // Every package, refused or not, took its folder with it.
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

TEST(UpdatePackage, StartsTheSetupThroughTheShellSoANoexecFolderCannotStopIt)
{
    QTemporaryDir root;
    platform::FakeInstallerStart installer;
    const QStringList arguments { "--update", "--wait-pid", "42" };
    QString started;
    {
        updater::PackageFile package(root.path());
        ASSERT_EQ(package.write("#!/bin/sh\n"), std::nullopt);
        package.finish();
        package.startSetupProgram(installer, arguments);
        started = package.path();
    }
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(installer.started[0].program, "/bin/sh");
    // The script's path comes first, then the given arguments unchanged.
    EXPECT_EQ(installer.started[0].arguments, QStringList { started } + arguments);
    // The setup program removes its folder itself when it ends.
    EXPECT_TRUE(QFileInfo::exists(started));

    // The fake now fails every start.
    installer.failure = QStringLiteral("no such program");
    QString refused;
    {
        updater::PackageFile package(root.path());
        ASSERT_EQ(package.write("#!/bin/sh\n"), std::nullopt);
        package.finish();
        EXPECT_THROW(package.startSetupProgram(installer, arguments), updater::UpdateError);
        refused = package.path();
    }
    // After a failed start the package and its folder are removed as usual.
    EXPECT_FALSE(QFileInfo::exists(refused));
}
