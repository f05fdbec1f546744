#include "runtime/windows/AppScheme.h"
#include "runtime/windows/AppIcon.h"

#include <gtest/gtest.h>

namespace
{

TEST(AppScheme, InterfaceUrlIsTheStableOrigin)
{
    EXPECT_EQ(shell::interfaceUrl("index.html").toString(), "app://localhost/index.html");
}

TEST(AppScheme, OnlyTheInterfaceOriginIsOurs)
{
    const struct {
        const char *url;
        bool ours;
    } cases[] = {
        { "app://localhost/index.html", true },
        { "app://localhost/assets/index-abcdefgh.js", true },
        { "app://localhost", true },
        { "app://localhost:8080/index.html", false },
        { "app://user@localhost/index.html", false },
        { "app://otherhost/index.html", false },
        { "https://localhost/index.html", false },
        { "file:///index.html", false },
        { "about:blank", false },
        { "data:text/html,hi", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell::isInterfaceOrigin(QUrl(QString::fromUtf8(c.url))), c.ours) << c.url;
}

TEST(AppIcon, PixelsThatDoNotFitTheSizeGiveNoIcon)
{
    EXPECT_TRUE(shell::toIcon(std::nullopt).isNull());
    // Two by two pixels need 16 bytes, so 15 bytes must give a null icon, and so must an empty
    // image.
    EXPECT_TRUE(shell::toIcon(config::RgbaImage { 2, 2, std::vector<std::uint8_t>(15) }).isNull());
    EXPECT_TRUE(shell::toIcon(config::RgbaImage { 0, 0, {} }).isNull());

    config::RgbaImage image { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 } };
    const QIcon icon = shell::toIcon(image);
    ASSERT_FALSE(icon.isNull());
    const QImage pixels = icon.pixmap(QSize(2, 1)).toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(255, 0, 0, 255));
    // Only alpha is compared for the half-transparent pixel, so a change to its colour channels
    // during conversion does not fail the test.
    EXPECT_EQ(pixels.pixelColor(1, 0).alpha(), 128);
}

} // namespace
