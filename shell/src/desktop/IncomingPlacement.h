#pragma once

#include "platform/ScreenWorkArea.h"

#include <QPointF>
#include <QSizeF>

namespace shell
{

// Inner size of the incoming-call window, in logical units.
inline constexpr QSizeF kIncomingSize { 340.0, 112.0 };
// Gap between the incoming-call window and the right and bottom edges of the work area, in logical units.
inline constexpr double kIncomingMargin = 16.0;

// Top-left corner, in logical units, that puts the incoming-call window kIncomingMargin inside the lower right
// corner of the work area.
QPointF incomingTopLeft(const platform::WorkArea &area);

} // namespace shell
