// A bounded random driver for what the updater decodes from the network and the build settings: update
// manifests, minisign public keys and signature files. Mutated input must be refused with an UpdateError (never a
// crash or another exception), and a signature file must never be accepted for content it was not made for.
//
// FUZZ_ITERATIONS (default 20000) sets the length of the run, FUZZ_SEED replays one.

#include "MinisignTool.h"
#include "updater/MinisignVerifier.h"
#include "updater/UpdateError.h"
#include "updater/UpdateManifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

using updater::UpdateError;

namespace
{

// An empty variable counts as unset; otherwise the text is read as a base-10 number.
std::uint64_t envNumber(const char *name, std::uint64_t fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class Mutator
{
public:
    explicit Mutator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    // Uniform over 0 to n - 1; n must be at least 1, which each caller keeps (a size plus one, a
    // non-empty alphabet, 16).
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    // A copy of `text` with a few bytes flipped, removed, inserted or a piece of it repeated.
    QByteArray mutate(QByteArray text, std::string_view alphabet)
    {
        // One to four edits, each at a position from 0 to the current size, so an insertion may
        // land at the end.
        for (std::size_t i = 1 + below(4); i > 0; --i) {
            const auto at = static_cast<qsizetype>(below(static_cast<std::size_t>(text.size()) + 1));
            switch (below(5)) {
            case 0:
                // A flip needs an existing byte; at the end this edit changes nothing.
                if (at < text.size())
                    text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
                break;
            case 1:
                // Removes 1 to 4 bytes, fewer when the end comes first.
                text.remove(at, 1 + static_cast<qsizetype>(below(4)));
                break;
            case 2:
                text.insert(at, alphabet[below(alphabet.size())]);
                break;
            case 3:
                // Repeats up to 15 bytes starting at the position: "abc" with position 1 and
                // length 5 becomes "abcbc".
                text.insert(at, text.mid(at, static_cast<qsizetype>(below(16))));
                break;
            default:
                // Cuts at the position; at the current size the text stays whole.
                text.truncate(at);
                break;
            }
        }
        return text;
    }

private:
    std::mt19937_64 m_random;
};

class UpdateDecodingFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh random seed unless FUZZ_SEED is set; it is printed and stored as a test property
        // so a failing run can be replayed.
        seed = envNumber("FUZZ_SEED", std::random_device {}());
        iterations = envNumber("FUZZ_ITERATIONS", 20000);
        RecordProperty("seed", std::to_string(seed));
        std::cout << "UpdateDecodingFuzz seed " << seed << ", " << iterations << " inputs\n";
    }

    std::uint64_t seed = 0;
    std::uint64_t iterations = 0;
};

const QStringList kKeys
    = updater::platformKeys(QStringLiteral("linux"), QStringLiteral("x86_64"), QStringLiteral("stgz"));

// The signature file's three decoded parts that must hold for a package to be accepted.
struct SignatureParts {
    QByteArray signature, trustedComment, globalSignature;
    bool operator==(const SignatureParts &) const = default;
};

std::optional<SignatureParts> partsOf(const QByteArray &fileBase64)
{
    const auto strict = [](const QByteArray &text) {
        return QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto file = strict(fileBase64);
    if (!file)
        return std::nullopt;
    QList<QByteArray> lines = file.decoded.split('\n');
    if (lines.size() < 4)
        return std::nullopt;
    // Dropping a trailing CR makes CRLF and LF forms of one file compare equal.
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const auto signature = strict(lines[1]);
    const auto global = strict(lines[3]);
    if (!signature || !global)
        return std::nullopt;
    return SignatureParts { signature.decoded, lines[2], global.decoded };
}

} // namespace

TEST_F(UpdateDecodingFuzz, MangledManifestsAreReadOrRefusedWithAnUpdateError)
{
    const QByteArray seeds[] = {
        R"({"version":"0.2.0","notes":"n","pub_date":"2026-12-17T10:00:00Z","platforms":{"linux-x86_64-stgz":{"url":"https://u/k","signature":"sk"}}})",
        R"({"version":"1.0.0-rc.1+b.5","url":"https://u/t","signature":"st"})",
        R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})",
    };
    Mutator mutator(seed);
    for (std::uint64_t i = 0; i < iterations; ++i) {
        // One of the three seeds, mutated with JSON punctuation, number characters, escape
        // characters and a two-byte UTF-8 sequence.
        const QByteArray body = mutator.mutate(seeds[mutator.below(3)], "{}[]\",:0.-+eE\\u\xC3\xBE ");
        SCOPED_TRACE(body.toStdString());
        // Each body either parses into a manifest with a url, a signature and a valid version, or
        // throws UpdateError with a message; any other std::exception fails.
        try {
            const auto manifest = updater::UpdateManifest::parse(body, kKeys);
            ASSERT_FALSE(manifest.url.isEmpty());
            ASSERT_FALSE(manifest.signature.isEmpty());
            ASSERT_TRUE(updater::SemanticVersion::parse(manifest.version).has_value());
        } catch (const UpdateError &error) {
            ASSERT_FALSE(error.text().isEmpty());
        } catch (const std::exception &error) {
            FAIL() << "not an UpdateError: " << error.what();
        }
    }
}

TEST_F(UpdateDecodingFuzz, MangledKeysAndSignaturesAreRefusedAndNeverAcceptForeignContent)
{
    const MinisignTool tool;
    const QByteArray package = "the package bytes";
    const QByteArray publicKeyFile = tool.publicKeyBase64();
    const QByteArray signatures[] = { tool.sign(package, "timestamp:1 version:0.2.0"),
        tool.sign(package, "file:x version:0.2.0", /*legacy*/ true) };
    // Verification always uses this unmangled key, whatever happens to the mangled copies.
    const auto publicKey = updater::MinisignPublicKey::fromFileBase64(publicKeyFile);

    Mutator mutator(seed);
    const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n";
    for (std::uint64_t i = 0; i < iterations; ++i) {
        // The key, mangled as text or as its decoded file.
        const QByteArray key = mutator.below(2)
            ? mutator.mutate(publicKeyFile, base64)
            : mutator.mutate(QByteArray::fromBase64(publicKeyFile), "untrusted comment: \nREd").toBase64();
        SCOPED_TRACE(key.toStdString());
        try {
            // Only the type of a failure matters here; a key that parses is not used.
            updater::MinisignPublicKey::fromFileBase64(key);
        } catch (const UpdateError &) {
        } catch (const std::exception &error) {
            FAIL() << "not an UpdateError: " << error.what();
        }

        // The signature file, mangled as text or as its decoded lines; or the package itself.
        const QByteArray &original = signatures[mutator.below(2)];
        QByteArray signature = original;
        QByteArray data = package;
        // Per input, exactly one thing changes: the signature text, its decoded lines, or the
        // package.
        switch (mutator.below(3)) {
        case 0:
            signature = mutator.mutate(original, base64);
            break;
        case 1:
            // The alphabet includes CR and LF, so line endings are mangled as well as contents.
            signature = mutator.mutate(QByteArray::fromBase64(original), "trusted comment: version:\r\nEDd").toBase64();
            break;
        default:
            data = mutator.mutate(package, "xyz\0");
            break;
        }
        SCOPED_TRACE(signature.toStdString());
        try {
            // Acceptance is allowed only when the data and the signature's compared parts are
            // unchanged, as after a cut at the very end.
            updater::verifyMinisign(publicKey, data, signature, QStringLiteral("0.2.0"));
            ASSERT_EQ(data, package) << "a changed package was accepted";
            ASSERT_EQ(partsOf(signature), partsOf(original)) << "a changed signature was accepted";
        } catch (const UpdateError &error) {
            ASSERT_FALSE(error.text().isEmpty());
        } catch (const std::exception &error) {
            FAIL() << "not an UpdateError: " << error.what();
        }
    }
}
