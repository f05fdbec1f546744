#include "platform/ScreenWorkArea.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform
{

namespace
{

// Qt reports geometry in device-independent units; turn it back into the monitor's physical pixels.
class QtScreenWorkArea : public ScreenWorkArea
{
public:
    std::optional<WorkArea> primaryWorkArea() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        const QRect logical = screen->availableGeometry();
        const double scale = screen->devicePixelRatio();
        const auto px = [scale](int v) { return int(std::lround(v * scale)); };
        return WorkArea { QRect(px(logical.x()), px(logical.y()), px(logical.width()), px(logical.height())), scale };
    }
};

} // namespace

std::unique_ptr<ScreenWorkArea> createScreenWorkArea()
{
    return std::make_unique<QtScreenWorkArea>();
}

} // namespace platform
