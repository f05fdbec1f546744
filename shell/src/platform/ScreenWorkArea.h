#pragma once

#include <QRect>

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

} // namespace platform
