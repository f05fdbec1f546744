/*
 * Parses minisign public-key and signature files, each given base64-encoded as a whole, and checks
 * an update package against them with libsodium. MinisignCheck does all file checks in its
 * constructor, including the global signature over the trusted comment and its single version
 * token. A constructed object therefore holds a usable signature. The data is then checked either
 * whole through verifyWhole or, for prehashed ED signatures only, piece by piece through addPiece
 * and a final verifyPieces. Every failure throws UpdateError.
 */
#include "updater/MinisignVerifier.h"

#include "updater/UpdateError.h"

#include <QList>
#include <QRegularExpression>

#include <sodium.h>

#include <cstring>

namespace updater
{

namespace
{

constexpr QByteArrayView kUntrustedPrefix = "untrusted comment: ";
constexpr QByteArrayView kTrustedPrefix = "trusted comment: ";
// A minisign file is a few short lines; anything much longer is not one.
constexpr qsizetype kMaxFileSize = 4096;

void initSodium()
{
    // sodium_init returns 1 when the library has already started, so only a negative result is an
    // error.
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("the signature library cannot start"));
}

QByteArray decodeBase64(QByteArrayView text, const QString &what)
{
    // With strict decoding, any invalid input makes the result fail instead of being skipped.
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw UpdateError(QStringLiteral("the %1 is not valid base64").arg(what));
    return *decoded;
}

// The file's lines without their line ends; a trailing empty line is dropped.
QList<QByteArray> fileLines(const QByteArray &file, const QString &what)
{
    // The limit applies to the decoded file, before it is split.
    if (file.size() > kMaxFileSize)
        throw UpdateError(QStringLiteral("the %1 is too long").arg(what));
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray &line : lines) {
        // CRLF line ends lose their carriage return as well.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A file ending in a newline would otherwise give an empty last line and fail the line count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

const std::uint8_t *bytes(const QByteArray &data)
{
    return reinterpret_cast<const std::uint8_t *>(data.constData());
}

} // namespace

MinisignPublicKey MinisignPublicKey::fromFileBase64(QByteArrayView fileBase64)
{
    const QString what = QStringLiteral("update public key");
    const QList<QByteArray> lines = fileLines(decodeBase64(fileBase64, what), what);
    // Two lines: the untrusted comment, then the base64 key.
    if (lines.size() != 2 || !lines[0].startsWith(kUntrustedPrefix))
        throw UpdateError(QStringLiteral("the update public key is not a minisign public-key file"));
    const QByteArray key = decodeBase64(lines[1], what);
    // 42 bytes: the algorithm "Ed" (2), the key id (8) and the Ed25519 key (32), taken at offsets
    // 2 and 10.
    if (key.size() != 2 + 8 + 32 || !key.startsWith("Ed"))
        throw UpdateError(QStringLiteral("the update public key is not an Ed25519 minisign key"));
    MinisignPublicKey result;
    std::memcpy(result.keyId.data(), key.constData() + 2, 8);
    std::memcpy(result.key.data(), key.constData() + 10, 32);
    return result;
}

QStringList versionTokens(const QString &trustedComment)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList versions;
    // For example, "file:x version:2.0" gives ["2.0"]; a bare "version:" gives an empty string,
    // which still counts as a version.
    for (const QString &token : trustedComment.split(whitespace, Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1String("version:")))
            versions.append(token.mid(8));
    }
    return versions;
}

MinisignCheck::MinisignCheck(
    const MinisignPublicKey &publicKey, QByteArrayView signatureFileBase64, const QString &expectedVersion)
    : m_publicKey(publicKey)
{
    initSodium();
    const QString what = QStringLiteral("update signature");
    const QList<QByteArray> lines = fileLines(decodeBase64(signatureFileBase64, what), what);
    // Four lines: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() != 4 || !lines[0].startsWith(kUntrustedPrefix) || !lines[2].startsWith(kTrustedPrefix))
        throw UpdateError(QStringLiteral("the update signature is not a minisign signature file"));

    const QByteArray signature = decodeBase64(lines[1], what);
    // 2 bytes of algorithm, 8 of key id, then the 64-byte Ed25519 signature at offset 10.
    if (signature.size() != 2 + 8 + crypto_sign_BYTES)
        throw UpdateError(QStringLiteral("the update signature has the wrong length"));
    const QByteArray algorithm = signature.left(2);
    // "ED" signs a BLAKE2b-512 hash of the data, "Ed" the data itself.
    m_prehashed = algorithm == "ED";
    if (!m_prehashed && algorithm != "Ed")
        throw UpdateError(QStringLiteral("the update signature uses an unknown algorithm"));
    if (std::memcmp(signature.constData() + 2, publicKey.keyId.data(), 8) != 0)
        throw UpdateError(QStringLiteral("the update was signed with another key"));
    std::memcpy(m_signature.data(), signature.constData() + 10, crypto_sign_BYTES);

    // The global signature covers the signature and the trusted comment, so the comment cannot be swapped.
    const QByteArray trustedComment = lines[2].mid(kTrustedPrefix.size());
    const QByteArray globalSignature = decodeBase64(lines[3], what);
    if (globalSignature.size() != crypto_sign_BYTES)
        throw UpdateError(QStringLiteral("the update signature's global signature has the wrong length"));
    // The signed message is the 64 signature bytes followed by the comment text without its
    // prefix.
    const QByteArray signedComment = signature.mid(10) + trustedComment;
    if (crypto_sign_verify_detached(bytes(globalSignature), bytes(signedComment),
            static_cast<unsigned long long>(signedComment.size()), publicKey.key.data())
        != 0)
        throw UpdateError(QStringLiteral("the update signature's trusted comment does not match"));

    const QStringList versions = versionTokens(QString::fromUtf8(trustedComment));
    if (versions.isEmpty())
        throw UpdateError(QStringLiteral("the update signature names no version"));
    if (versions.size() > 1)
        throw UpdateError(QStringLiteral("the update signature names more than one version"));
    // An exact string comparison; both names are cut to 64 characters in the message so a long
    // comment cannot swell it.
    if (versions.front() != expectedVersion)
        throw UpdateError(QStringLiteral("the update was signed for version %1, not %2")
                              .arg(versions.front().left(64), expectedVersion.left(64)));

    // The hash state is set up only for prehashed signatures, and addPiece and verifyPieces rely
    // on it.
    if (m_prehashed)
        crypto_generichash_init(&m_hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignCheck::addPiece(QByteArrayView piece)
{
    // For a signature that is not prehashed, pieces are dropped, and verifyPieces then throws.
    if (m_prehashed)
        crypto_generichash_update(&m_hash, reinterpret_cast<const std::uint8_t *>(piece.data()),
            static_cast<unsigned long long>(piece.size()));
}

void MinisignCheck::verifyPieces()
{
    if (!m_prehashed)
        throw UpdateError(QStringLiteral("the update signature needs the whole package at once"));
    // This 64-byte hash is what an ED signature signs.
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&m_hash, hash, sizeof hash);
    verifyMessage(hash, sizeof hash);
}

void MinisignCheck::verifyWhole(QByteArrayView data)
{
    const auto *message = reinterpret_cast<const std::uint8_t *>(data.data());
    const auto size = static_cast<unsigned long long>(data.size());
    if (!m_prehashed) {
        verifyMessage(message, size);
        return;
    }
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    // A one-shot hash, equal to feeding the same bytes through addPiece.
    crypto_generichash(hash, sizeof hash, message, size, nullptr, 0);
    verifyMessage(hash, sizeof hash);
}

void MinisignCheck::verifyMessage(const std::uint8_t *message, unsigned long long size) const
{
    if (crypto_sign_verify_detached(m_signature.data(), message, size, m_publicKey.key.data()) != 0)
        throw UpdateError(QStringLiteral("the update package does not match its signature"));
}

void verifyMinisign(const MinisignPublicKey &publicKey, QByteArrayView data, QByteArrayView signatureFileBase64,
    const QString &expectedVersion)
{
    // A throwaway check: construction validates the files and verifyWhole the data; either throws
    // on failure.
    MinisignCheck(publicKey, signatureFileBase64, expectedVersion).verifyWhole(data);
}

} // namespace updater
