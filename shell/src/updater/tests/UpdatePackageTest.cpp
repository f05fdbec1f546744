#include "updater/UpdatePackage.h"
#include "platform/fakes/FakeInstallerStart.h"
#include "updater/UpdateError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(UpdatePackage, WritesTheSetupProgramIntoAPrivateFolder)
{
    QTemporaryDir root;
    const QByteArray package = "#!/bin/sh\nexit 0\n";
    const QString setup = updater::writeSetupProgram(package, root.path());

    struct stat folder {
    };
    ASSERT_EQ(stat(QFileInfo(setup).absolutePath().toLocal8Bit().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat program {
    };
    ASSERT_EQ(stat(setup.toLocal8Bit().constData(), &program), 0);
    EXPECT_EQ(program.st_mode & 0777, 0700u);
    QFile file(setup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);

    // A second install gets a folder of its own.
    const QString second = updater::writeSetupProgram(package, root.path());
    EXPECT_NE(QFileInfo(second).absolutePath(), QFileInfo(setup).absolutePath());

    updater::removeSetupProgram(setup);
    updater::removeSetupProgram(second);
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

TEST(UpdatePackage, WritesNothingForAPackageThatIsNoSetupProgram)
{
    QTemporaryDir root;
    for (const QByteArray &package : { QByteArray("MZ\x90\x00", 4), QByteArray("PK\x03\x04"), QByteArray() })
        EXPECT_THROW(updater::writeSetupProgram(package, root.path()), updater::UpdateError);
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

TEST(UpdatePackage, StartsTheSetupProgramOrRemovesItsFolder)
{
    QTemporaryDir root;
    platform::FakeInstallerStart installer;
    const QStringList arguments { "--update", "--wait-pid", "42" };
    updater::startSetupProgram("#!/bin/sh\n", root.path(), installer, arguments);
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(installer.started[0].arguments, arguments);
    EXPECT_TRUE(QFileInfo(installer.started[0].program).isExecutable());
    EXPECT_TRUE(installer.started[0].program.startsWith(root.path() + "/vestralun-update-"));

    installer.failure = QStringLiteral("no such program");
    EXPECT_THROW(updater::startSetupProgram("#!/bin/sh\n", root.path(), installer, arguments), updater::UpdateError);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}
