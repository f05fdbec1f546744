/*
 * Tests that the application context is built complete. The first test uses the fixture files and
 * an icon source whose icon has no colour bitmap and yields no bits. It expects no default window
 * icon, but still expects the context to point at those files, to carry permissions and to hold
 * one "main" window with 176 browser arguments and one update endpoint ending in "/latest.json".
 * The second test builds the default context and checks the parsed version and the icon against
 * the embedded files.
 */
#include "config/AppContext.h"
#include "config/AppConfig.h"

#include <gtest/gtest.h>

namespace config
{
// The first test compares this reference's address with context.files, so the context must point
// at the very object passed in.
const EmbeddedFiles &fixtureFiles();
}

using namespace config;

namespace
{

// A system whose application icon is monochrome.
class MonochromeSource : public platform::IconSource
{
    // Says there is no colour bitmap and returns no colour or mask bits for any size asked.
    class Icon : public platform::LoadedIcon
    {
        bool hasColorBitmap() const override { return false; }
        std::optional<std::vector<std::uint8_t>> readColorBits(int, int) override { return std::nullopt; }
        std::optional<std::vector<std::uint8_t>> readMaskBits(int, int) override { return std::nullopt; }
    };

public:
    platform::IconSize systemIconSize() const override { return { 0, 0 }; }
    std::unique_ptr<platform::LoadedIcon> loadAppIcon(int, int) override { return std::make_unique<Icon>(); }
};

} // namespace

TEST(AppContext, IsCompleteWithoutAnIcon)
{
    MonochromeSource icons;
    const AppContext context = buildAppContext(fixtureFiles(), icons);
    EXPECT_FALSE(context.defaultWindowIcon);
    EXPECT_EQ(context.files, &fixtureFiles());
    ASSERT_NE(context.permissions, nullptr);
    EXPECT_FALSE(context.permissions->empty());

    ASSERT_EQ(context.config.windows.size(), 1u);
    EXPECT_EQ(context.config.windows[0].label, "main");
    EXPECT_EQ(context.config.windows[0].browserArguments.size(), 176u);
    ASSERT_EQ(context.config.updater.endpoints.size(), 1u);
    EXPECT_EQ(context.config.updater.endpoints[0], kUpdateEndpoint);
    EXPECT_TRUE(context.config.updater.endpoints[0].ends_with("/latest.json"));
}

TEST(AppContext, PackageVersionIsTheParsedProgramVersion)
{
    const AppContext context = buildAppContext();
    // Joins major, minor and patch with dots: 2, 5 and 0 give "2.5.0". kVersion must match this
    // exactly, with three numeric parts and nothing after.
    const std::string parsed = std::to_string(context.package.version.major) + "."
        + std::to_string(context.package.version.minor) + "." + std::to_string(context.package.version.patch);
    EXPECT_EQ(parsed, kVersion);
    EXPECT_TRUE(context.defaultWindowIcon);
    EXPECT_EQ(context.files, &embeddedFiles());
}
