#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

struct IconSize {
    int width;
    int height;
};

// An icon loaded from the executable, with its colour and mask bitmaps. Destroying it releases
// both bitmaps and the icon.
class LoadedIcon
{
public:
    virtual ~LoadedIcon() = default;

    // False for a monochrome icon, which has only a mask.
    virtual bool hasColorBitmap() const = 0;

    // The bitmaps as 32-bit pixels (blue, green, red, alpha), top row first: width * height * 4
    // bytes, or nothing when they cannot be read at that size.
    virtual std::optional<std::vector<std::uint8_t>> readColorBits(int width, int height) = 0;
    virtual std::optional<std::vector<std::uint8_t>> readMaskBits(int width, int height) = 0;
};

// The system's icon services, as far as the default window icon needs them.
class IconSource
{
public:
    virtual ~IconSource() = default;

    // The system's standard icon size; values of 0 or less mean the system did not say.
    virtual IconSize systemIconSize() const = 0;

    // The executable's application icon at the given size, or nullptr.
    virtual std::unique_ptr<LoadedIcon> loadAppIcon(int width, int height) = 0;
};

// The implementation for the platform the program is built for.
std::unique_ptr<IconSource> createIconSource();

} // namespace platform
