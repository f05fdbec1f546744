#include "updater/UpdatePackage.h"

#include "updater/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace updater
{

namespace
{

// Our packages are self-extracting setup scripts.
bool isSetupScript(const QByteArray &package)
{
    return package.startsWith("#!/bin/sh\n");
}

} // namespace

QString writeSetupProgram(const QByteArray &package, const QString &tempRoot)
{
    if (!isSetupScript(package))
        throw UpdateError(QStringLiteral("the update package is not a setup program"));
    // mkdtemp: a new folder with mode 0700, never one that exists already.
    QTemporaryDir folder(QDir(tempRoot).filePath(QStringLiteral("vestralun-update-XXXXXX")));
    if (!folder.isValid())
        throw UpdateError(QStringLiteral("no temporary folder for the update: %1").arg(folder.errorString()));

    const QString path = folder.filePath(QStringLiteral("setup"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || file.write(package) != package.size() || !file.flush())
        throw UpdateError(QStringLiteral("cannot write the update package: %1").arg(file.errorString()));
    file.close();
    folder.setAutoRemove(false);
    return path;
}

void removeSetupProgram(const QString &setupProgram)
{
    QDir(QFileInfo(setupProgram).absolutePath()).removeRecursively();
}

void startSetupProgram(const QByteArray &package, const QString &tempRoot, platform::InstallerStart &installer,
    const QStringList &arguments)
{
    const QString setup = writeSetupProgram(package, tempRoot);
    if (const auto error = installer.start(setup, arguments)) {
        removeSetupProgram(setup);
        throw UpdateError(QStringLiteral("cannot start the setup program: %1").arg(*error));
    }
}

} // namespace updater
