#pragma once

#include "platform/IconSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace config
{

struct RgbaImage {
    int width;
    int height;
    std::vector<std::uint8_t> pixels; // red, green, blue, alpha; top row first
};

// The application icon at the system's icon size, or nothing if it cannot be had; never fails.
std::optional<RgbaImage> windowIconFrom(platform::IconSource &source);

} // namespace config
