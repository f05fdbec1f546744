#pragma once

#include "IconSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace config {

struct RgbaImage {
    int width;
    int height;
    std::vector<std::uint8_t> pixels; // red, green, blue, alpha; top row first
};

// The application icon at the system's icon size, or nothing if it cannot be had; never fails.
std::optional<RgbaImage> window_icon_from(IconSource &source);
std::optional<RgbaImage> default_window_icon();

} // namespace config
