#pragma once

#include <QPointF>
#include <QRect>
#include <QSizeF>

#include <memory>
#include <optional>

namespace platform
{

// The usable part of a monitor (without panels and docks), in physical pixels, with the monitor's scale factor.
struct WorkArea {
    QRect physical;
    double scale = 1.0;
};

class ScreenWorkArea
{
public:
    virtual ~ScreenWorkArea() = default;
    // The primary monitor's work area; nullopt when no primary monitor is known.
    virtual std::optional<WorkArea> primaryWorkArea() const = 0;
};

std::unique_ptr<ScreenWorkArea> createScreenWorkArea();

// Inner size of the incoming-call window, in logical units.
inline constexpr QSizeF POPUP_SIZE { 340.0, 112.0 };
// Gap between the incoming-call window and the right and bottom edges of the work area, in logical units.
inline constexpr double POPUP_MARGIN = 16.0;

// Top-left corner, in logical units, that puts the incoming-call window POPUP_MARGIN inside the lower right corner
// of the work area.
QPointF popupTopLeft(const WorkArea &area);

} // namespace platform
