/*
 * Checks SemanticVersion: parse must refuse anything but major.minor.patch with optional
 * pre-release and build parts, comparison follows Semantic Versioning precedence, and build
 * metadata never affects equality.
 */
#include "updater/SemanticVersion.h"

#include <gtest/gtest.h>

using updater::SemanticVersion;

namespace
{

SemanticVersion v(const char *text)
{
    // A parse failure is recorded, and the test carries on with a default-constructed version.
    const auto parsed = SemanticVersion::parse(QString::fromLatin1(text));
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion {});
}

} // namespace

TEST(SemanticVersion, RefusesTextThatIsNoVersion)
{
    // Covers leading zeros, empty pre-release or build parts, a component too large to hold and
    // surrounding whitespace or newlines.
    for (const char *text : { "", "0.1", "v0.1.10", "0.1.10.1", "01.1.10", "0.1.x", " 0.1.10", "0.1.10-", "0.1.10+",
             "0.1.10-01", "99999999999999999999.0.0", "0.1.10\n", "0.1.10-rc.1\n", "0.1.10+build\n", "\n0.1.10" })
        EXPECT_FALSE(SemanticVersion::parse(QString::fromLatin1(text))) << text;
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    // Each is lower than the next.
    const char *ascending[] = { "0.1.9", "0.1.10", "0.1.11-alpha", "0.1.11-alpha.1", "0.1.11-alpha.beta", "0.1.11-beta",
        "0.1.11-beta.2", "0.1.11-beta.11", "0.1.11-rc.1", "0.1.11", "0.2.0", "1.0.0", "10.0.0" };
    // Only neighbours are compared, e.g. beta.2 < beta.11 numerically and alpha.1 < alpha.beta.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
}

TEST(SemanticVersion, IgnoresBuildMetadata)
{
    EXPECT_EQ(v("0.1.10+build.7"), v("0.1.10"));
    EXPECT_EQ(v("0.1.10"), v("0.1.10"));
}
