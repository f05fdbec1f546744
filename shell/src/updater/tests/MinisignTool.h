#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Debian's minisign, run at test time: a fresh key pair per instance, real signatures.
class MinisignTool
{
public:
    MinisignTool();

    // Base64 text of the public-key file, as the build settings hold it.
    QByteArray publicKeyBase64() const;
    // Base64 text of the signature file for `data`; `legacy` makes an "Ed" signature of the bytes themselves.
    QByteArray sign(const QByteArray &data, const QString &trustedComment, bool legacy = false) const;

private:
    QByteArray run(const QStringList &arguments) const;

    QTemporaryDir m_dir;
};
