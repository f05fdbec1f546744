#pragma once

#include "config/icon/WindowIcon.h"

#include <QIcon>

#include <optional>

namespace shell
{

// The default window icon as a Qt icon; an empty icon when there is none or its pixels do not fit its size.
QIcon toIcon(const std::optional<config::RgbaImage> &image);

} // namespace shell
