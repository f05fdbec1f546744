/*
 * Drives the minisign command for tests, keeping one key pair plus the last signed data and
 * signature in a private temporary folder. The constructor makes the key pair; sign() writes the
 * data to a file, runs minisign over it and returns the signature file as base64, and
 * publicKeyBase64() returns the public-key file the same way. Every failure throws
 * std::runtime_error.
 */
#include "updater/tests/MinisignTool.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

MinisignTool::MinisignTool()
{
    // -W makes the secret key without a password, so signing later needs no input.
    run({ "-G", "-W", "-p", m_dir.filePath("key.pub"), "-s", m_dir.filePath("key.sec") });
}

QByteArray MinisignTool::publicKeyBase64() const
{
    return readFile(m_dir.filePath("key.pub")).toBase64();
}

QByteArray MinisignTool::sign(const QByteArray &data, const QString &trustedComment, bool legacy) const
{
    QFile file(m_dir.filePath("data"));
    // Truncating clears what an earlier, longer call left behind; a short write throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write the data to sign");
    file.close();
    QStringList arguments { "-S", "-s", m_dir.filePath("key.sec"), "-m", file.fileName(), "-x", m_dir.filePath("sig"),
        "-t", trustedComment };
    if (legacy)
        arguments << "-l";
    // Every call overwrites the same signature file, which is read back right away.
    run(arguments);
    return readFile(m_dir.filePath("sig")).toBase64();
}

QByteArray MinisignTool::run(const QStringList &arguments) const
{
    QProcess process;
    process.start("minisign", arguments);
    // A hang past ten seconds, a crash or a non-zero exit throws with minisign's error output.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("minisign failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}
