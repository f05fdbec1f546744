/*
 * Turns the platform's application icon into a top-down red-green-blue-alpha image at the system
 * icon size. It loads the icon at that size and reads the colour bits. It then fills alpha from
 * the AND mask when no colour pixel carries alpha, and swaps blue and red. Any failed step returns
 * nullopt.
 */
#include "config/icon/WindowIcon.h"

#include <algorithm>
#include <utility>

namespace config
{

namespace
{

// Replaces each dimension the system reports as zero or less, on its own: a system size of 48 by 0
// becomes 48 by 32.
constexpr int kFallbackIconSize = 32;

bool hasSize(const std::optional<std::vector<std::uint8_t>> &bits, int width, int height)
{
    // Requires exactly width * height four-byte pixels, so the loops below can step by four
    // without running past the end.
    return bits && bits->size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

} // namespace

std::optional<RgbaImage> windowIconFrom(platform::IconSource &source)
{
    const platform::IconSize system = source.systemIconSize();
    const int width = system.width > 0 ? system.width : kFallbackIconSize;
    const int height = system.height > 0 ? system.height : kFallbackIconSize;

    const std::unique_ptr<platform::LoadedIcon> icon = source.loadAppIcon(width, height);
    if (!icon || !icon->hasColorBitmap()) // monochrome icons are not supported
        return std::nullopt;

    std::optional<std::vector<std::uint8_t>> pixels = icon->readColorBits(width, height);
    if (!hasSize(pixels, width, height))
        return std::nullopt;

    // Icons without an alpha channel keep their transparency in the mask.
    bool anyAlpha = false;
    // One nonzero alpha anywhere means the bitmap's alpha is kept as it is, even where other
    // pixels stay at 0.
    for (std::size_t i = 3; i < pixels->size() && !anyAlpha; i += 4)
        anyAlpha = (*pixels)[i] != 0;
    if (!anyAlpha) {
        const std::optional<std::vector<std::uint8_t>> mask = icon->readMaskBits(width, height);
        if (!hasSize(mask, width, height))
            return std::nullopt;
        for (std::size_t i = 0; i < pixels->size(); i += 4) {
            // A pixel is opaque only when all four mask bytes are 0; any nonzero byte, as in a
            // white mask pixel, gives alpha 0.
            const bool opaque = std::all_of(mask->begin() + i, mask->begin() + i + 4, [](auto b) { return b == 0; });
            (*pixels)[i + 3] = opaque ? 255 : 0;
        }
    }

    // Swapping bytes 0 and 2 turns blue-green-red-alpha into red-green-blue-alpha.
    for (std::size_t i = 0; i < pixels->size(); i += 4)
        std::swap((*pixels)[i], (*pixels)[i + 2]);

    return RgbaImage { width, height, std::move(*pixels) };
}

} // namespace config
