#include "ScreenWorkArea.h"

namespace platform
{

QPointF popupTopLeft(const WorkArea &area)
{
    const QRect &r = area.physical;
    return { (r.x() + r.width()) / area.scale - POPUP_SIZE.width() - POPUP_MARGIN,
        (r.y() + r.height()) / area.scale - POPUP_SIZE.height() - POPUP_MARGIN };
}

} // namespace platform
