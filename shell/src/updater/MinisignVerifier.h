#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <sodium.h>

#include <array>
#include <cstdint>

namespace updater
{

// A minisign public key: its 8-byte key id and its Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> keyId {};
    std::array<std::uint8_t, 32> key {};

    // From the base64 text of a whole minisign public-key file (comment line and key line). Throws UpdateError.
    static MinisignPublicKey fromFileBase64(QByteArrayView fileBase64);
};

// One minisign signature file, checked against our key before the bytes it signs arrive: its key id, the global
// signature over the trusted comment, and the one "version:<v>" token that comment must hold, naming the version
// the package is offered as (without it an older, validly signed package could be served as a newer one).
// A prehashed signature ("ED", over the BLAKE2b-512 hash of the bytes) is then checked over pieces hashed as they
// arrive; a legacy one ("Ed", over the bytes themselves) needs the whole message at once.
// Every refusal throws UpdateError.
class MinisignCheck
{
public:
    MinisignCheck(
        const MinisignPublicKey &publicKey, QByteArrayView signatureFileBase64, const QString &expectedVersion);

    bool prehashed() const { return m_prehashed; }
    // The next piece of the signed bytes; only a prehashed signature needs them this way.
    void addPiece(QByteArrayView piece);
    // Checks a prehashed signature against the pieces added.
    void verifyPieces();
    // Checks the signature against the whole message, whatever its kind.
    void verifyWhole(QByteArrayView data);

private:
    void verifyMessage(const std::uint8_t *message, unsigned long long size) const;

    MinisignPublicKey m_publicKey;
    std::array<std::uint8_t, crypto_sign_BYTES> m_signature {};
    bool m_prehashed = false;
    crypto_generichash_state m_hash {};
};

// Checks `data` against a whole minisign signature file (see MinisignCheck). Throws UpdateError.
void verifyMinisign(const MinisignPublicKey &publicKey, QByteArrayView data, QByteArrayView signatureFileBase64,
    const QString &expectedVersion);

// The trusted comment's "version:" tokens, in order.
QStringList versionTokens(const QString &trustedComment);

} // namespace updater
