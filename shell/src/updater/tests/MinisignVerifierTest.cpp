/*
 * Checks verifyMinisign, MinisignCheck and MinisignPublicKey against real signatures from the
 * minisign command. Each test gets two fresh key pairs: ours, whose public key is the trusted one,
 * and another. Prehashed and legacy signatures of our key must pass over the whole data, pieces
 * pass only for the prehashed form, and any change to the data, the signature file, the signing
 * key or the version token must throw UpdateError.
 */
#include "updater/tests/MinisignTool.h"

#include "updater/MinisignVerifier.h"
#include "updater/UpdateError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using updater::MinisignPublicKey;
using updater::UpdateError;
using updater::verifyMinisign;

namespace
{

// 21 bytes of script then 5000 bytes of 0x7f, 5021 bytes in all, so it spans more than one
// 4096-byte piece.
const QByteArray kPackage = QByteArray("#!/bin/sh\necho setup\n") + QByteArray(5000, '\x7f');
const QString kVersion = QStringLiteral("0.1.11");

// Replaces line `index` of a base64-encoded minisign file.
QByteArray withLine(const QByteArray &fileBase64, int index, const std::function<QByteArray(QByteArray)> &change)
{
    // The index must be an existing line; in a signature file the cases below use 1 as the
    // signature line, 2 as the trusted comment and 3 as the global signature.
    QList<QByteArray> lines = QByteArray::fromBase64(fileBase64).split('\n');
    lines[index] = change(lines[index]);
    return lines.join('\n').toBase64();
}

class MinisignVerifierTest : public testing::Test
{
protected:
    MinisignTool ours;
    MinisignTool other;
    // Members are built in declaration order, so ours already holds its key pair when this is
    // parsed.
    MinisignPublicKey key = MinisignPublicKey::fromFileBase64(ours.publicKeyBase64());
};

} // namespace

TEST_F(MinisignVerifierTest, AcceptsPrehashedAndLegacySignaturesOfOurKey)
{
    for (bool legacy : { false, true }) {
        const QByteArray signature = ours.sign(kPackage, "timestamp:1\tfile:setup\tversion:0.1.11", legacy);
        EXPECT_NO_THROW(verifyMinisign(key, kPackage, signature, kVersion)) << "legacy " << legacy;
    }
}

TEST_F(MinisignVerifierTest, ChecksAPrehashedSignatureOverPiecesAsTheyArrive)
{
    const QByteArray signature = ours.sign(kPackage, "timestamp:1 version:0.1.11");
    // For 5021 bytes: 5021 pieces of 1, 718 pieces of 7 (the last of 2), pieces of 4096 and 925,
    // or one piece of all 5021.
    for (qsizetype pieceSize : { 1, 7, 4096, 1 << 20 }) {
        updater::MinisignCheck check(key, signature, kVersion);
        ASSERT_TRUE(check.prehashed());
        for (qsizetype at = 0; at < kPackage.size(); at += pieceSize)
            check.addPiece(QByteArrayView(kPackage).sliced(at, std::min(pieceSize, kPackage.size() - at)));
        EXPECT_NO_THROW(check.verifyPieces()) << pieceSize;
    }
    // The signed data minus its last byte must fail.
    updater::MinisignCheck shortOne(key, signature, kVersion);
    shortOne.addPiece(QByteArrayView(kPackage).chopped(1));
    EXPECT_THROW(shortOne.verifyPieces(), UpdateError);
    // A legacy signature is over the bytes themselves: pieces alone cannot prove it.
    updater::MinisignCheck legacy(key, ours.sign(kPackage, "version:0.1.11", true), kVersion);
    // verifyPieces refuses a legacy signature even after the whole package was added.
    EXPECT_FALSE(legacy.prehashed());
    legacy.addPiece(kPackage);
    EXPECT_THROW(legacy.verifyPieces(), UpdateError);
}

TEST_F(MinisignVerifierTest, RequiresExactlyOneVersionTokenNamingTheOfferedVersion)
{
    // An older package's valid signature, served under a newer version in the manifest, must not pass.
    const struct {
        const char *comment;
        // Whether the comment must pass for offered version 0.1.11.
        bool accepted;
    } cases[] = {
        { "timestamp:1\tfile:setup\tversion:0.1.11", true },
        { "version:0.1.11", true },
        { "timestamp:1\tfile:setup", false },
        { "timestamp:1 myversion:0.1.11", false },
        { "version:0.1.10", false },
        { "version:0.1.11 version:0.1.10", false },
        { "version:0.1.10 version:0.1.11", false },
        { "version:0.1.11 version:0.1.11", false },
        { "version:", false },
        { "", false },
    };
    // The version-token rule must hold for both signature forms.
    for (bool legacy : { false, true }) {
        for (const auto &c : cases) {
            const QByteArray signature = ours.sign(kPackage, QString::fromLatin1(c.comment), legacy);
            if (c.accepted)
                EXPECT_NO_THROW(verifyMinisign(key, kPackage, signature, kVersion)) << c.comment;
            else
                EXPECT_THROW(verifyMinisign(key, kPackage, signature, kVersion), UpdateError) << c.comment;
        }
    }
}

TEST_F(MinisignVerifierTest, RefusesEverythingElse)
{
    const QByteArray good = ours.sign(kPackage, "timestamp:1 version:0.1.11");
    const QByteArray goodLegacy = ours.sign(kPackage, "timestamp:1 version:0.1.11", true);
    QByteArray tampered = kPackage;
    // Flips the lowest bit of byte 2510, the middle of the 5021 bytes.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] ^ 0x01;
    // Another key's signature made to claim our key id: only the signature check itself can refuse it.
    const QByteArray otherSignature = other.sign(kPackage, "timestamp:1 version:0.1.11");
    // Bytes 2 to 9 of our public key's decoded key line, the same span the lambda below overwrites
    // in the other key's signature line.
    const QByteArray ourKeyId
        = QByteArray::fromBase64(QByteArray::fromBase64(ours.publicKeyBase64()).split('\n')[1]).mid(2, 8);
    const QByteArray otherWithOurId = withLine(otherSignature, 1, [&](QByteArray line) {
        QByteArray raw = QByteArray::fromBase64(line);
        raw.replace(2, 8, ourKeyId);
        return raw.toBase64();
    });

    const struct {
        const char *name;
        QByteArray data;
        QByteArray signature;
    } cases[] = {
        { "tampered byte", tampered, good },
        { "tampered byte, legacy", tampered, goodLegacy },
        { "another key", kPackage, otherSignature },
        { "another key under our key id", kPackage, otherWithOurId },
        { "wrong version token", kPackage, ours.sign(kPackage, "timestamp:1 version:0.1.12") },
        { "version token of a prefix", kPackage, ours.sign(kPackage, "version:0.1.1") },
        { "trusted comment changed", kPackage,
            withLine(good, 2, [](QByteArray line) { return line.replace("0.1.11", "0.1.12"); }) },
        { "trusted comment dropped", kPackage,
            withLine(good, 2, [](QByteArray) { return QByteArray("trusted comment: "); }) },
        { "global signature of another comment", kPackage,
            withLine(good, 3,
                [&](QByteArray) {
                    // A global signature by our own key, valid for the trusted comment timestamp:2
                    // but not for the comment this file carries.
                    return QByteArray::fromBase64(ours.sign(kPackage, "timestamp:2")).split('\n')[3];
                }) },
        { "not base64", kPackage, "RWQ*not base64*" },
        { "empty", kPackage, "" },
        { "signature line not base64", kPackage, withLine(good, 1, [](QByteArray) { return QByteArray("%%%"); }) },
        { "signature line cut short", kPackage, withLine(good, 1, [](QByteArray line) { return line.left(40); }) },
        { "unknown algorithm", kPackage,
            withLine(good, 1,
                [](QByteArray line) {
                    QByteArray raw = QByteArray::fromBase64(line);
                    // Changes byte 1 of the decoded signature line, making the file name an
                    // algorithm the verifier must not accept.
                    raw[1] = 'X';
                    return raw.toBase64();
                }) },
        { "lines missing", kPackage, QByteArray::fromBase64(good).split('\n').mid(0, 2).join('\n').toBase64() },
    };
    // Every case must throw UpdateError in particular; another exception type fails the test.
    for (const auto &c : cases)
        EXPECT_THROW(verifyMinisign(key, c.data, c.signature, kVersion), UpdateError) << c.name;
}

TEST_F(MinisignVerifierTest, RefusesAPublicKeyThatIsNone)
{
    // Empty text, invalid base64, base64 of text that is no key file, and a file of an untrusted
    // comment and a short second line.
    for (const QByteArray &text : { QByteArray(), QByteArray("*"), QByteArray("hello").toBase64(),
             QByteArray("untrusted comment: x\nRWQ=\n").toBase64() })
        EXPECT_THROW(MinisignPublicKey::fromFileBase64(text), UpdateError) << text.constData();
}

TEST(MinisignVersionToken, IsReadFromAnyWhitespaceSeparatedPosition)
{
    // Tokens come back in order of appearance, repeats included; a token such as myversion: does
    // not count.
    EXPECT_EQ(updater::versionTokens("timestamp:1\tfile:x\tversion:1.2.3"), QStringList { "1.2.3" });
    EXPECT_EQ(updater::versionTokens("version:1.2.3 file:x version:1.2.4"), QStringList({ "1.2.3", "1.2.4" }));
    EXPECT_EQ(updater::versionTokens("timestamp:1 myversion:1.2.3"), QStringList());
}
