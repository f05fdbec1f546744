#pragma once

#include <QByteArray>
#include <QString>

namespace updater
{

// Writes a verified package as an executable setup program into a new folder under `tempRoot` that only this
// user can enter (0700). Returns the program's path; throws UpdateError, leaving nothing behind, when the package
// is not a setup program we can start or cannot be written.
QString writeSetupProgram(const QByteArray &package, const QString &tempRoot);

// Removes the folder that writeSetupProgram made for `setupProgram`.
void removeSetupProgram(const QString &setupProgram);

} // namespace updater
