/*
 * Tests windowIconFrom first against a scripted icon source, then against IcoIconSource with
 * hand-built ICO files and the embedded application icon. FakeSource hands out a FakeIcon whose
 * colour and mask bitmaps are made for the requested size by std::function members. Each load and
 * read is logged into Calls, so tests can check what was asked as well as what came back. makeIco
 * writes a one-image ICO laid out the way IcoIconSource parses it, so the real decoder is tested
 * end to end.
 */
#include "config/icon/WindowIcon.h"
#include "config/icon/IcoIconSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace config;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Records what the algorithm asks of the system.
struct Calls {
    // Sizes passed to loadAppIcon, in call order.
    std::vector<platform::IconSize> loads;
    // Reads counted across every icon loaded from one source.
    int colorReads = 0;
    int maskReads = 0;
};

// Returns the bitmaps fixed at load time whatever size is asked, and counts each read in the
// shared Calls, which must outlive the icon.
class FakeIcon : public platform::LoadedIcon
{
public:
    FakeIcon(Calls &calls, bool color, std::optional<Bytes> colorBits, std::optional<Bytes> maskBits)
        : m_calls(calls)
        , m_color(color)
        , m_colorBits(std::move(colorBits))
        , m_maskBits(std::move(maskBits))
    {
    }
    bool hasColorBitmap() const override { return m_color; }
    std::optional<Bytes> readColorBits(int, int) override
    {
        ++m_calls.colorReads;
        return m_colorBits;
    }
    std::optional<Bytes> readMaskBits(int, int) override
    {
        ++m_calls.maskReads;
        return m_maskBits;
    }

private:
    Calls &m_calls;
    bool m_color;
    std::optional<Bytes> m_colorBits;
    std::optional<Bytes> m_maskBits;
};

// Tests set the public fields before calling windowIconFrom: `loads` false makes loadAppIcon
// return nullptr, and `color` false makes the icon monochrome.
class FakeSource : public platform::IconSource
{
public:
    platform::IconSize systemSize { 32, 32 };
    bool loads = true;
    bool color = true;
    // Bitmaps for the requested size are made by these; nullopt means the read fails.
    std::function<std::optional<Bytes>(int, int)> colorBits;
    std::function<std::optional<Bytes>(int, int)> maskBits;
    Calls calls;

    platform::IconSize systemIconSize() const override { return systemSize; }
    std::unique_ptr<platform::LoadedIcon> loadAppIcon(int width, int height) override
    {
        calls.loads.push_back({ width, height });
        if (!loads)
            return nullptr;
        // An unset generator gives nullopt, the same as a failing read.
        return std::make_unique<FakeIcon>(calls, color, colorBits ? colorBits(width, height) : std::nullopt,
            maskBits ? maskBits(width, height) : std::nullopt);
    }
};

// Every pixel BGRA (10, 20, 30, alpha).
auto solid(std::uint8_t alpha)
{
    return [alpha](int w, int h) -> std::optional<Bytes> {
        Bytes pixels;
        for (int i = 0; i < w * h; ++i)
            pixels.insert(pixels.end(), { 10, 20, 30, alpha });
        return pixels;
    };
}

// The mask as GetDIBits hands it out at 32 bits: black (0) where opaque, white where transparent.
auto checkerMask()
{
    return [](int w, int h) -> std::optional<Bytes> {
        Bytes pixels;
        for (int i = 0; i < w * h; ++i) {
            // Even pixels are opaque (0) and odd ones transparent (FF), so the expected alpha
            // alternates 255, 0, 255 and so on.
            const std::uint8_t v = i % 2 ? 0xFF : 0x00;
            pixels.insert(pixels.end(), { v, v, v, 0 });
        }
        return pixels;
    };
}

} // namespace

TEST(WindowIcon, SystemSizeOfZeroOrLessBecomes32)
{
    // Each dimension falls back to 32 on its own; positive sizes such as 16 by 24 pass through
    // unchanged.
    const std::pair<platform::IconSize, platform::IconSize> cases[] = { { { 0, 0 }, { 32, 32 } },
        { { -1, 48 }, { 32, 48 } }, { { 48, 0 }, { 48, 32 } }, { { 48, 48 }, { 48, 48 } }, { { 16, 24 }, { 16, 24 } } };
    for (const auto &[system, expected] : cases) {
        FakeSource source;
        source.systemSize = system;
        source.colorBits = solid(255);
        const auto icon = windowIconFrom(source);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, expected.width);
        EXPECT_EQ(icon->height, expected.height);
        EXPECT_EQ(icon->pixels.size(), std::size_t(expected.width * expected.height * 4));
        // Exactly one load, at the resolved size.
        ASSERT_EQ(source.calls.loads.size(), 1u);
        EXPECT_EQ(source.calls.loads[0].width, expected.width);
        EXPECT_EQ(source.calls.loads[0].height, expected.height);
    }
}

TEST(WindowIcon, AlphaComesFromTheMaskWhenNoPixelHasAlpha)
{
    FakeSource source;
    // Alpha 0 everywhere forces the mask path.
    source.colorBits = solid(0);
    source.maskBits = checkerMask();
    const auto icon = windowIconFrom(source);
    ASSERT_TRUE(icon);
    EXPECT_EQ(source.calls.maskReads, 1);
    for (std::size_t i = 0; i < icon->pixels.size() / 4; ++i)
        EXPECT_EQ(icon->pixels[i * 4 + 3], i % 2 ? 0 : 255) << "pixel " << i;
}

TEST(WindowIcon, AlphaIsKeptAndTheMaskNotReadWhenAnyPixelHasAlpha)
{
    FakeSource source;
    source.colorBits = [](int w, int h) -> std::optional<Bytes> {
        Bytes pixels(std::size_t(w * h * 4), 0);
        pixels[5 * 4 + 3] = 1; // a single faint pixel; the rest stay fully transparent
        return pixels;
    };
    source.maskBits = checkerMask();
    const auto icon = windowIconFrom(source);
    ASSERT_TRUE(icon);
    // With any alpha present the mask must not even be read.
    EXPECT_EQ(source.calls.maskReads, 0);
    for (std::size_t i = 0; i < icon->pixels.size() / 4; ++i)
        EXPECT_EQ(icon->pixels[i * 4 + 3], i == 5 ? 1 : 0) << "pixel " << i;
}

TEST(WindowIcon, BlueGreenRedBecomesRedGreenBlue)
{
    FakeSource source;
    source.colorBits = solid(40);
    const auto icon = windowIconFrom(source);
    ASSERT_TRUE(icon);
    for (std::size_t i = 0; i < icon->pixels.size(); i += 4)
        ASSERT_EQ(Bytes(icon->pixels.begin() + i, icon->pixels.begin() + i + 4), (Bytes { 30, 20, 10, 40 }));
}

TEST(WindowIcon, MonochromeIconGivesNoIcon)
{
    FakeSource source;
    source.color = false;
    source.colorBits = solid(255);
    EXPECT_FALSE(windowIconFrom(source));
    // A monochrome icon must stop before any colour read.
    EXPECT_EQ(source.calls.colorReads, 0);
}

TEST(WindowIcon, AnyFailureGivesNoIcon)
{
    // One pixel short of width * height * 4, which the size check rejects.
    const auto wrongSize = [](int w, int h) -> std::optional<Bytes> { return Bytes(std::size_t(w * h * 4 - 4), 0); };
    const auto failing = [](int, int) -> std::optional<Bytes> { return std::nullopt; };
    struct Case {
        const char *name;
        bool loads;
        std::function<std::optional<Bytes>(int, int)> color, mask;
    };
    // The mask cases use alpha 0 so that the mask is actually read.
    const Case cases[] = {
        { "icon does not load", false, solid(255), checkerMask() },
        { "colour bitmap unreadable", true, failing, checkerMask() },
        { "colour bitmap of the wrong size", true, wrongSize, checkerMask() },
        { "mask unreadable", true, solid(0), failing },
        { "mask of the wrong size", true, solid(0), wrongSize },
    };
    for (const Case &c : cases) {
        FakeSource source;
        source.loads = c.loads;
        source.colorBits = c.color;
        source.maskBits = c.mask;
        EXPECT_FALSE(windowIconFrom(source)) << c.name;
    }
}

namespace
{

// A one-image ICO file; `bitCount` 1, 24 or 32, rows given top first as BGRA, mask bits set = transparent.
Bytes makeIco(int size, int bitCount, const Bytes &topDownBgra, const std::vector<bool> &transparent)
{
    // Appends `value` as `bytes` little-endian bytes.
    const auto le = [](Bytes &out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(value >> (8 * i)));
    };
    Bytes dib;
    // Info header: size 40, width, height doubled for colour plus mask, one plane, bit count, then
    // six zero words for compression and the remaining fields, 40 bytes in all.
    le(dib, 40, 4);
    le(dib, std::uint32_t(size), 4);
    le(dib, std::uint32_t(size * 2), 4);
    le(dib, 1, 2);
    le(dib, std::uint32_t(bitCount), 2);
    for (int i = 0; i < 6; ++i)
        le(dib, 0, 4);
    if (bitCount == 1) {
        // A 1-bit image gets a two-entry black and white palette after the header.
        le(dib, 0x000000, 4);
        le(dib, 0xffffff, 4);
    }
    const int maskStride = (size + 31) / 32 * 4;
    if (bitCount != 1) {
        const int bytesPerPixel = bitCount / 8;
        const int stride = (size * bytesPerPixel + 3) / 4 * 4;
        // Rows are written bottom first from the top-down input, so for size 4 the first row
        // written is input row 3.
        for (int y = size - 1; y >= 0; --y) {
            Bytes row(std::size_t(stride), 0);
            // Only the first bytesPerPixel bytes of each BGRA input pixel are copied, so a 24-bit
            // image drops the alpha byte.
            for (int x = 0; x < size; ++x)
                std::memcpy(&row[std::size_t(x * bytesPerPixel)], &topDownBgra[std::size_t((y * size + x) * 4)],
                    std::size_t(bytesPerPixel));
            dib.insert(dib.end(), row.begin(), row.end());
        }
    } else {
        dib.insert(dib.end(), std::size_t(maskStride * size), 0); // XOR bitmap
    }
    // Mask rows are also bottom first, with the leftmost pixel in the high bit, padded to
    // maskStride: size 32 gives 4 bytes per row.
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(std::size_t(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            if (transparent[std::size_t(y * size + x)])
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }

    Bytes ico;
    // Directory header of reserved 0, type 1 and one entry.
    le(ico, 0, 2);
    le(ico, 1, 2);
    le(ico, 1, 2);
    // Entry fields: width, height, colour count 0, reserved 0, one plane, bit count, image size,
    // and offset 22, which is the 6-byte header plus one 16-byte entry.
    ico.push_back(std::uint8_t(size));
    ico.push_back(std::uint8_t(size));
    ico.push_back(0);
    ico.push_back(0);
    le(ico, 1, 2);
    le(ico, std::uint32_t(bitCount), 2);
    le(ico, std::uint32_t(dib.size()), 4);
    le(ico, 22, 4);
    ico.insert(ico.end(), dib.begin(), dib.end());
    return ico;
}

} // namespace

TEST(IcoIconSource, TwentyFourBitIconTakesAlphaFromItsMask)
{
    const int size = 4;
    Bytes pixels;
    std::vector<bool> transparent;
    for (int i = 0; i < size * size; ++i) {
        // Blue holds the pixel index, so a flipped or shifted row shows up as a wrong value.
        pixels.insert(pixels.end(), { std::uint8_t(i), 0x80, 0xC0, 0 });
        transparent.push_back(i < size); // the top row
    }
    const Bytes ico = makeIco(size, 24, pixels, transparent);
    IcoIconSource source(ico, { size, size });
    const auto icon = windowIconFrom(source);
    ASSERT_TRUE(icon);
    for (int i = 0; i < size * size; ++i) {
        const Bytes rgba(icon->pixels.begin() + i * 4, icon->pixels.begin() + i * 4 + 4);
        // Blue and red must come out swapped and only the top row transparent, so a read that did
        // not flip the bottom-first rows would fail.
        EXPECT_EQ(rgba, (Bytes { 0xC0, 0x80, std::uint8_t(i), std::uint8_t(i < size ? 0 : 255) })) << "pixel " << i;
    }
}

TEST(IcoIconSource, MonochromeIconGivesNoIcon)
{
    // Empty pixel data is enough because makeIco writes a zeroed XOR bitmap for 1-bit images.
    const Bytes ico = makeIco(32, 1, {}, std::vector<bool>(32 * 32, false));
    IcoIconSource source(ico);
    EXPECT_FALSE(windowIconFrom(source));
}

TEST(IcoIconSource, DamagedFileGivesNoIcon)
{
    Bytes ico = makeIco(32, 32, Bytes(32 * 32 * 4, 0xff), std::vector<bool>(32 * 32, false));
    // The full 32-bit 32 by 32 file is 22 + 40 + 4096 + 128 = 4286 bytes, so at 100 bytes the
    // entry's image range runs past the end.
    const Bytes cases[] = {
        {}, Bytes(ico.begin(), ico.begin() + 100), // image cut short
        Bytes { 0, 0, 2, 0, 1, 0 }, // a cursor file, not an icon
        Bytes(ico.begin(), ico.begin() + 6), // directory without its entry
    };
    for (const Bytes &bytes : cases) {
        IcoIconSource source(bytes);
        EXPECT_FALSE(windowIconFrom(source)) << bytes.size() << " bytes";
    }
}

TEST(IcoIconSource, ApplicationIconHasTransparentCornersAndTheBrandColour)
{
    for (int size : { 32, 48, 40 }) { // 40 is not in the file and is scaled from 48
        IcoIconSource source(embeddedAppIcon(), { size, size });
        const auto icon = windowIconFrom(source);
        ASSERT_TRUE(icon) << size;
        ASSERT_EQ(icon->width, size);
        ASSERT_EQ(icon->height, size);
        const auto pixel = [&](int x, int y) {
            const auto at = icon->pixels.begin() + (y * size + x) * 4;
            return Bytes(at, at + 4);
        };
        // The corners must be transparent at every size, the scaled 40 included.
        EXPECT_EQ(pixel(0, 0)[3], 0);
        EXPECT_EQ(pixel(size - 1, size - 1)[3], 0);
        EXPECT_EQ(pixel(2, size / 2), (Bytes { 0x1D, 0x4E, 0x89, 0xFF })) << size; // background, red first
    }
}

TEST(IcoIconSource, DefaultWindowIconIsTheApplicationIconAt32)
{
    // createIconSource wraps the embedded icon with IcoIconSource's default 32 by 32 system size.
    const auto icon = windowIconFrom(*platform::createIconSource());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
}
