/*
 * Writes a downloading package to a file named "setup" in a fresh private temporary folder and can
 * start it through /bin/sh. The calls go in order: the constructor makes folder and file, write
 * takes each piece, finish closes the file, and startSetupProgram hands the file over. While
 * pieces arrive, the first bytes are matched against the shell-script line. The destructor removes
 * the folder unless the setup program was started.
 */
#include "updater/UpdatePackage.h"

#include "updater/UpdateError.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace updater
{

namespace
{

// Our packages are self-extracting setup scripts.
constexpr QByteArrayView kSetupScriptStart = "#!/bin/sh\n";

} // namespace

PackageFile::PackageFile(const QString &tempRoot)
{
    // mkdtemp: a new folder with mode 0700, never one that exists already.
    QTemporaryDir folder(QDir(tempRoot).filePath(QStringLiteral("vestralun-update-XXXXXX")));
    if (!folder.isValid())
        throw UpdateError(QStringLiteral("no temporary folder for the update: %1").arg(folder.errorString()));
    // The file is made new and then limited to owner read and write.
    m_file.setFileName(folder.filePath(QStringLiteral("setup")));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw UpdateError(QStringLiteral("cannot write the update package: %1").arg(m_file.errorString()));
    // Automatic removal is turned off so the folder outlives the local QTemporaryDir; the
    // destructor removes it instead.
    folder.setAutoRemove(false);
    m_folder = folder.path();
}

PackageFile::~PackageFile()
{
    m_file.close();
    if (!m_handedOver)
        QDir(m_folder).removeRecursively();
}

std::optional<QString> PackageFile::write(QByteArrayView piece)
{
    // m_head gathers at most the first 10 bytes across pieces: a 4-byte first piece adds 4, the
    // next piece adds up to 6.
    if (m_head.size() < kSetupScriptStart.size())
        m_head += piece.first(std::min(piece.size(), kSetupScriptStart.size() - m_head.size()));
    // Checked on every piece, so a wrong leading byte is refused before that piece is written; a
    // package shorter than the line passes here and is caught by finish.
    if (!kSetupScriptStart.startsWith(m_head))
        return QStringLiteral("the update package is not a setup program");
    if (m_file.write(piece.data(), piece.size()) != piece.size())
        return QStringLiteral("cannot write the update package: %1").arg(m_file.errorString());
    return std::nullopt;
}

void PackageFile::finish()
{
    // Flushing before close makes a failed write of buffered data show up as an error.
    if (!m_file.flush())
        throw UpdateError(QStringLiteral("cannot write the update package: %1").arg(m_file.errorString()));
    m_file.close();
    // A package shorter than the 10-byte line leaves m_head short and is refused here.
    if (m_head != kSetupScriptStart)
        throw UpdateError(QStringLiteral("the update package is not a setup program"));
}

void PackageFile::startSetupProgram(platform::InstallerStart &installer, const QStringList &arguments)
{
    if (const auto error = installer.start(QStringLiteral("/bin/sh"), QStringList { path() } + arguments))
        throw UpdateError(QStringLiteral("cannot start the setup program: %1").arg(*error));
    // Set only after a successful start, so a failed start still lets the destructor remove the
    // folder.
    m_handedOver = true;
}

} // namespace updater
