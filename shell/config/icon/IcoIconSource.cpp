/*
 * Serves the application icon from an ICO file held in memory. loadAppIcon parses the ICO
 * directory and ranks the entries to pick the one closest to the requested size. It then decodes
 * that bitmap into top-down 32-bit blue-green-red-alpha pixels plus a 32-bit expansion of its AND
 * mask. When the size differs it scales both by nearest neighbour, and it wraps the result in an
 * IcoIcon that answers reads only at that one size. Lengths and offsets from the file pass through
 * Reader::has before bytes are read, and a failed check gives nullptr rather than an exception.
 */
#include "config/icon/IcoIconSource.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace config
{

namespace
{

// Little-endian reads over a byte span; u16 and u32 index without checks, so callers test the
// range with has() first.
struct Reader {
    std::span<const std::uint8_t> bytes;

    bool has(std::size_t offset, std::size_t count) const
    {
        // Testing offset first and then comparing count with size - offset keeps offset + count
        // from overflowing: offset 10 with count SIZE_MAX on 20 bytes fails instead of wrapping.
        return offset <= bytes.size() && count <= bytes.size() - offset;
    }
    std::uint32_t u16(std::size_t offset) const { return bytes[offset] | bytes[offset + 1] << 8; }
    std::uint32_t u32(std::size_t offset) const { return u16(offset) | u16(offset + 2) << 16; }
};

// One ICO directory entry: width and height with a stored 0 read as 256, the entry's bit count,
// and the image bytes it points at.
struct DirectoryEntry {
    int width;
    int height;
    int bitCount;
    std::span<const std::uint8_t> image;
};

// Pixels as the system hands them out: 32-bit, blue-green-red-alpha, top row first.
struct DecodedImage {
    int width = 0;
    int height = 0;
    bool monochrome = false;
    std::vector<std::uint8_t> color;
    std::vector<std::uint8_t> mask; // 0 where opaque, FF FF FF 00 where the AND bit is set
};

// Returns an empty list unless the header reads reserved 0 and type 1. It also returns empty when
// any 16-byte entry or the image range it names falls outside the file, so one bad entry discards
// the whole directory.
std::vector<DirectoryEntry> readDirectory(std::span<const std::uint8_t> ico)
{
    const Reader r { ico };
    if (!r.has(0, 6) || r.u16(0) != 0 || r.u16(2) != 1)
        return {};
    std::vector<DirectoryEntry> entries;
    const std::uint32_t count = r.u16(4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries follow the 6-byte header at 16 bytes each, so entry 2 starts at 6 + 32 = 38.
        // Within an entry, width is at +0, height at +1, bit count at +6, image size at +8 and
        // image offset at +12.
        const std::size_t at = 6 + 16 * std::size_t(i);
        if (!r.has(at, 16))
            return {};
        const std::uint32_t size = r.u32(at + 8);
        const std::uint32_t offset = r.u32(at + 12);
        if (!r.has(offset, size))
            return {};
        entries.push_back({ ico[at] == 0 ? 256 : ico[at], ico[at + 1] == 0 ? 256 : ico[at + 1], int(r.u16(at + 6)),
            ico.subspan(offset, size) });
    }
    return entries;
}

// Reads a 40-byte-or-larger bitmap info header: header size at 0, width at 4, height at 8, bit
// count at 14 and compression at 16.
std::optional<DecodedImage> decode(std::span<const std::uint8_t> dib)
{
    const Reader r { dib };
    if (!r.has(0, 40))
        return std::nullopt; // also rejects PNG-compressed images, which we do not ship
    const std::uint32_t headerSize = r.u32(0);
    const auto width = static_cast<std::int32_t>(r.u32(4));
    const auto doubleHeight = static_cast<std::int32_t>(r.u32(8));
    const std::uint32_t bitCount = r.u16(14);
    const std::uint32_t compression = r.u32(16);
    // The stored height counts colour rows and mask rows together, so it must be even. Only
    // uncompressed images up to 1024 by 1024 are taken, which caps the buffers below at 4 MiB
    // each.
    if (headerSize < 40 || width <= 0 || width > 1024 || doubleHeight <= 0 || doubleHeight % 2 != 0
        || doubleHeight / 2 > 1024 || compression != 0)
        return std::nullopt;

    DecodedImage image;
    image.width = width;
    image.height = doubleHeight / 2;
    const std::size_t w = std::size_t(image.width);
    const std::size_t h = std::size_t(image.height);
    // Mask rows hold 1 bit per pixel padded to 4 bytes: width 48 gives (48 + 31) / 32 * 4 = 8
    // bytes.
    const std::size_t maskStride = (w + 31) / 32 * 4;
    const std::size_t pixelsAt = headerSize;

    // A 1-bit image is reported as monochrome with empty colour and mask data.
    if (bitCount == 1) {
        image.monochrome = true;
        return image;
    }
    if (bitCount != 24 && bitCount != 32)
        return std::nullopt;

    const std::size_t bytesPerPixel = bitCount / 8;
    // Colour rows are padded to 4 bytes: 24-bit at width 5 is 15 bytes, stored as 16; 32-bit rows
    // never need padding.
    const std::size_t colorStride = (w * bytesPerPixel + 3) / 4 * 4;
    const std::size_t maskAt = pixelsAt + colorStride * h;
    // The mask ends the image, so a successful check here also covers the colour rows before it.
    if (!r.has(maskAt, maskStride * h))
        return std::nullopt;

    image.color.resize(w * h * 4);
    image.mask.resize(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t sourceRow = h - 1 - y; // stored bottom row first
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t *pixel = dib.data() + pixelsAt + sourceRow * colorStride + x * bytesPerPixel;
            std::uint8_t *out = image.color.data() + (y * w + x) * 4;
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            // 24-bit pixels get alpha 0, which leads windowIconFrom to take transparency from the
            // mask.
            out[3] = bytesPerPixel == 4 ? pixel[3] : 0;

            // Mask bits run from the most significant bit: pixel x = 10 is bit 0x80 >> 2 = 0x20 of
            // byte 1.
            const bool set = dib[maskAt + sourceRow * maskStride + x / 8] & (0x80 >> (x % 8));
            std::uint8_t *maskOut = image.mask.data() + (y * w + x) * 4;
            maskOut[0] = maskOut[1] = maskOut[2] = set ? 0xFF : 0x00;
            maskOut[3] = 0;
        }
    }
    return image;
}

// Nearest-neighbour resize of 4-byte pixels: target x reads source x * fromWidth / toWidth,
// rounded down. Going from 48 to 40, x = 39 reads source 46.
std::vector<std::uint8_t> scale(
    const std::vector<std::uint8_t> &pixels, int fromWidth, int fromHeight, int toWidth, int toHeight)
{
    std::vector<std::uint8_t> out(std::size_t(toWidth) * std::size_t(toHeight) * 4);
    for (int y = 0; y < toHeight; ++y) {
        const int sy = int(std::int64_t(y) * fromHeight / toHeight);
        for (int x = 0; x < toWidth; ++x) {
            const int sx = int(std::int64_t(x) * fromWidth / toWidth);
            const std::size_t from = (std::size_t(sy) * std::size_t(fromWidth) + std::size_t(sx)) * 4;
            const std::size_t to = (std::size_t(y) * std::size_t(toWidth) + std::size_t(x)) * 4;
            std::copy_n(pixels.begin() + std::ptrdiff_t(from), 4, out.begin() + std::ptrdiff_t(to));
        }
    }
    return out;
}

// Holds one decoded image already at its final size. Reads at any other size, or of a monochrome
// image, return nullopt.
class IcoIcon : public platform::LoadedIcon
{
public:
    explicit IcoIcon(DecodedImage image)
        : m_image(std::move(image))
    {
    }

    bool hasColorBitmap() const override { return !m_image.monochrome; }

    std::optional<std::vector<std::uint8_t>> readColorBits(int width, int height) override
    {
        return bits(m_image.color, width, height);
    }

    std::optional<std::vector<std::uint8_t>> readMaskBits(int width, int height) override
    {
        return bits(m_image.mask, width, height);
    }

private:
    std::optional<std::vector<std::uint8_t>> bits(const std::vector<std::uint8_t> &pixels, int width, int height) const
    {
        if (m_image.monochrome || width != m_image.width || height != m_image.height)
            return std::nullopt;
        return pixels;
    }

    DecodedImage m_image;
};

} // namespace

IcoIconSource::IcoIconSource(std::span<const std::uint8_t> ico, platform::IconSize systemSize)
    : m_ico(ico)
    , m_systemSize(systemSize)
{
}

platform::IconSize IcoIconSource::systemIconSize() const
{
    return m_systemSize;
}

std::unique_ptr<platform::LoadedIcon> IcoIconSource::loadAppIcon(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024)
        return nullptr;

    // Exact size first, deepest colour first; otherwise the nearest size, larger before smaller.
    const DirectoryEntry *best = nullptr;
    // Lower tuples win, compared left to right: the distance |dw| + |dh|, then larger entries
    // before smaller, then deeper bit count. Asked for 40 by 40, a 48 by 48 entry (distance 16,
    // not smaller) beats a 32 by 32 one (distance 16, smaller).
    const auto rank = [&](const DirectoryEntry &e) {
        const int distance = std::abs(e.width - width) + std::abs(e.height - height);
        const bool smaller = e.width < width || e.height < height;
        return std::tuple(distance, smaller, -e.bitCount);
    };
    const std::vector<DirectoryEntry> entries = readDirectory(m_ico);
    for (const DirectoryEntry &entry : entries) {
        // Strict < keeps the first of equally ranked entries.
        if (!best || rank(entry) < rank(*best))
            best = &entry;
    }
    if (!best)
        return nullptr;

    std::optional<DecodedImage> image = decode(best->image);
    if (!image)
        return nullptr;
    // Monochrome images carry no pixels to scale.
    if (!image->monochrome && (image->width != width || image->height != height)) {
        image->color = scale(image->color, image->width, image->height, width, height);
        image->mask = scale(image->mask, image->width, image->height, width, height);
    }
    // The stored size becomes the requested one, so IcoIcon accepts reads at exactly width by
    // height.
    image->width = width;
    image->height = height;
    return std::make_unique<IcoIcon>(std::move(*image));
}

} // namespace config

// Without a system icon service, the application icon is the ICO file compiled into the executable.
std::unique_ptr<platform::IconSource> platform::createIconSource()
{
    return std::make_unique<config::IcoIconSource>(config::embeddedAppIcon());
}
