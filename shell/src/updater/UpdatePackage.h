#pragma once

#include "platform/InstallerStart.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

namespace updater
{

// A package written to disk as it downloads: the file "setup" in a new folder under `tempRoot` that only this user
// can enter (0700). The folder goes with this object, unless the setup program was started from it (it removes its
// folder itself when it ends).
class PackageFile
{
public:
    // Throws UpdateError when the folder or the file cannot be made.
    explicit PackageFile(const QString &tempRoot);
    ~PackageFile();
    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;

    // An error text when the piece cannot be written.
    std::optional<QString> write(QByteArrayView piece);
    // Closes the file; throws UpdateError when it could not be written whole or is no setup program we can start.
    void finish();
    QString path() const { return m_file.fileName(); }
    // Starts the finished package's setup program with `arguments`, through /bin/sh: the temporary folder may be
    // mounted noexec, and the shell only reads the script. Throws UpdateError when it cannot be started.
    void startSetupProgram(platform::InstallerStart &installer, const QStringList &arguments);

private:
    QString m_folder;
    QFile m_file;
    QByteArray m_head;
    bool m_handedOver = false;
};

} // namespace updater
