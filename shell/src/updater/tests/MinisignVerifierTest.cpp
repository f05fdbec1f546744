#include "updater/tests/MinisignTool.h"

#include "updater/MinisignVerifier.h"
#include "updater/UpdateError.h"

#include <gtest/gtest.h>

#include <functional>

using updater::MinisignPublicKey;
using updater::UpdateError;
using updater::verifyMinisign;

namespace
{

const QByteArray kPackage = QByteArray("#!/bin/sh\necho setup\n") + QByteArray(5000, '\x7f');
const QString kVersion = QStringLiteral("0.1.11");

// Replaces line `index` of a base64-encoded minisign file.
QByteArray withLine(const QByteArray &fileBase64, int index, const std::function<QByteArray(QByteArray)> &change)
{
    QList<QByteArray> lines = QByteArray::fromBase64(fileBase64).split('\n');
    lines[index] = change(lines[index]);
    return lines.join('\n').toBase64();
}

class MinisignVerifierTest : public testing::Test
{
protected:
    MinisignTool ours;
    MinisignTool other;
    MinisignPublicKey key = MinisignPublicKey::fromFileBase64(ours.publicKeyBase64());
};

} // namespace

TEST_F(MinisignVerifierTest, AcceptsPrehashedAndLegacySignaturesOfOurKey)
{
    for (bool legacy : { false, true }) {
        const QByteArray signature = ours.sign(kPackage, "timestamp:1\tfile:setup\tversion:0.1.11", legacy);
        EXPECT_NO_THROW(verifyMinisign(key, kPackage, signature, kVersion)) << "legacy " << legacy;
    }
    // No version token: nothing to compare.
    EXPECT_NO_THROW(verifyMinisign(key, kPackage, ours.sign(kPackage, "timestamp:1\tfile:setup"), kVersion));
}

TEST_F(MinisignVerifierTest, RefusesEverythingElse)
{
    const QByteArray good = ours.sign(kPackage, "timestamp:1 version:0.1.11");
    const QByteArray goodLegacy = ours.sign(kPackage, "timestamp:1 version:0.1.11", true);
    QByteArray tampered = kPackage;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] ^ 0x01;
    // Another key's signature made to claim our key id: only the signature check itself can refuse it.
    const QByteArray otherSignature = other.sign(kPackage, "timestamp:1 version:0.1.11");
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
                    raw[1] = 'X';
                    return raw.toBase64();
                }) },
        { "lines missing", kPackage, QByteArray::fromBase64(good).split('\n').mid(0, 2).join('\n').toBase64() },
    };
    for (const auto &c : cases)
        EXPECT_THROW(verifyMinisign(key, c.data, c.signature, kVersion), UpdateError) << c.name;
}

TEST_F(MinisignVerifierTest, RefusesAPublicKeyThatIsNone)
{
    for (const QByteArray &text : { QByteArray(), QByteArray("*"), QByteArray("hello").toBase64(),
             QByteArray("untrusted comment: x\nRWQ=\n").toBase64() })
        EXPECT_THROW(MinisignPublicKey::fromFileBase64(text), UpdateError) << text.constData();
}

TEST(MinisignVersionToken, IsReadFromAnyWhitespaceSeparatedPosition)
{
    EXPECT_EQ(updater::versionToken("timestamp:1\tfile:x\tversion:1.2.3"), QString("1.2.3"));
    EXPECT_EQ(updater::versionToken("version:1.2.3 file:x"), QString("1.2.3"));
    EXPECT_EQ(updater::versionToken("timestamp:1 myversion:1.2.3"), std::nullopt);
}
