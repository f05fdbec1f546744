#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace updater
{

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId {};
    std::array<std::uint8_t, 32> key {};

    // From the base64 text of a whole minisign public-key file (comment line and key line). Throws UpdateError.
    static MinisignPublicKey fromFileBase64(QByteArrayView fileBase64);
};

// Checks `data` against the base64 text of a whole minisign signature file: the key id must be this key's, the
// signature (over the bytes, "Ed", or over their BLAKE2b-512 hash, "ED") and the global signature over the
// trusted comment must hold. A "version:<v>" token in the trusted comment must name `expectedVersion`.
// Throws UpdateError on any mismatch or on a signature file that cannot be read.
void verifyMinisign(const MinisignPublicKey &publicKey, QByteArrayView data, QByteArrayView signatureFileBase64,
    const QString &expectedVersion);

// The trusted comment's "version:" token, if it has one.
std::optional<QString> versionToken(const QString &trustedComment);

} // namespace updater
