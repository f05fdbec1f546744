/*
 * Checks UpdateManifest::parse with the platform keys for linux, x86_64 and package kind stgz:
 * which platform entry is chosen, which fields are read, which bodies throw UpdateError, and the
 * 64-character limit on the version.
 */
#include "updater/UpdateManifest.h"
#include "updater/UpdateError.h"

#include <gtest/gtest.h>

using updater::UpdateError;
using updater::UpdateManifest;

namespace
{

const QStringList kKeys
    = updater::platformKeys(QStringLiteral("linux"), QStringLiteral("x86_64"), QStringLiteral("stgz"));

UpdateManifest parse(const char *json)
{
    return UpdateManifest::parse(QByteArray(json), kKeys);
}

} // namespace

TEST(UpdateManifest, PlatformKeysTryThePackageKindFirst)
{
    // The key with the package kind comes first, so it is tried before the plain platform key.
    EXPECT_EQ(kKeys, QStringList({ "linux-x86_64-stgz", "linux-x86_64" }));
}

TEST(UpdateManifest, ChoosesThePackageOfOurPlatform)
{
    const auto both = parse(R"({"version":"0.2.0","notes":"n","pub_date":"2026-12-17T10:00:00Z","platforms":{
        "windows-x86_64-nsis":{"url":"https://u/w","signature":"sw"},
        "linux-x86_64":{"url":"https://u/plain","signature":"sp"},
        "linux-x86_64-stgz":{"url":"https://u/kind","signature":"sk"}}})");
    EXPECT_EQ(both.version, "0.2.0");
    EXPECT_EQ(both.notes, "n");
    EXPECT_EQ(both.pubDate, "2026-12-17T10:00:00Z");
    // The stgz entry wins though listed after plain linux-x86_64; the Windows entry is ignored.
    EXPECT_EQ(both.url, "https://u/kind");
    EXPECT_EQ(both.signature, "sk");

    const auto fallback
        = parse(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})");
    EXPECT_EQ(fallback.url, "https://u/p");

    // With no platforms object the top-level url and signature are used.
    const auto topLevel = parse(R"({"version":"0.2.0","url":"https://u/t","signature":"st"})");
    EXPECT_EQ(topLevel.url, "https://u/t");
    EXPECT_EQ(topLevel.signature, "st");
}

TEST(UpdateManifest, RefusesWhatIsNoManifestForUs)
{
    // Empty, an array, not JSON, no version, a version that is no semantic version or not a
    // string, only a foreign platform, a missing url or signature, platforms as an array, a
    // pub_date that is no timestamp, and non-string notes.
    const char *refused[] = {
        "",
        "[]",
        "not json",
        R"({"platforms":{"linux-x86_64":{"url":"https://u","signature":"s"}}})",
        R"({"version":"latest","url":"https://u","signature":"s"})",
        R"({"version":"9.9.9\n","url":"https://u","signature":"s"})",
        R"({"version":3,"url":"https://u","signature":"s"})",
        R"({"version":"0.2.0","platforms":{"windows-x86_64-nsis":{"url":"https://u","signature":"s"}}})",
        R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
        R"({"version":"0.2.0","platforms":[]})",
        R"({"version":"0.2.0","signature":"s"})",
        R"({"version":"0.2.0","url":"https://u","signature":"s","pub_date":"yesterday"})",
        R"({"version":"0.2.0","url":"https://u","signature":"s","notes":7})",
    };
    for (const char *json : refused)
        EXPECT_THROW(parse(json), UpdateError) << json;
}

TEST(UpdateManifest, TakesVersionsUpToSixtyFourCharacters)
{
    const auto manifestOf = [](const QString &version) {
        return UpdateManifest::parse(
            QStringLiteral(R"({"version":"%1","url":"https://u/t","signature":"s"})").arg(version).toUtf8(), kKeys);
    };
    // "1.2.3-" is 6 characters plus 58, exactly 64.
    const QString longest = QStringLiteral("1.2.3-") + QString(58, u'a');
    ASSERT_EQ(longest.size(), 64);
    EXPECT_EQ(manifestOf(longest).version, longest);
    // 65 characters, a build part of 900000 digits, and 74 characters led by a huge major number.
    for (const QString &tooLong : { longest + u'a', QStringLiteral("1.2.3+") + QString(900000, u'9'),
             QString(70, u'1') + QStringLiteral(".0.0") })
        EXPECT_THROW(manifestOf(tooLong), UpdateError) << tooLong.size();
}
