#pragma once

#include "platform/InstallerStart.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace updater
{

// Writes a verified package as an executable setup program into a new folder under `tempRoot` that only this
// user can enter (0700). Returns the program's path; throws UpdateError, leaving nothing behind, when the package
// is not a setup program we can start or cannot be written.
QString writeSetupProgram(const QByteArray &package, const QString &tempRoot);

// Removes the folder that writeSetupProgram made for `setupProgram`.
void removeSetupProgram(const QString &setupProgram);

// Writes the package's setup program and starts it with `arguments`. Throws UpdateError, leaving nothing behind,
// when it cannot be written or started.
void startSetupProgram(const QByteArray &package, const QString &tempRoot, platform::InstallerStart &installer,
    const QStringList &arguments);

} // namespace updater
