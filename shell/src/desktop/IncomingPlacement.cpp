/*
 * Places the incoming-call window: the physical lower-right corner divided by scale, minus size
 * and margin.
 */
#include "desktop/IncomingPlacement.h"

namespace shell
{

QPointF incomingTopLeft(const platform::WorkArea &area)
{
    const QRect &r = area.physical;
    return { (r.x() + r.width()) / area.scale - kIncomingSize.width() - kIncomingMargin,
        (r.y() + r.height()) / area.scale - kIncomingSize.height() - kIncomingMargin };
}

} // namespace shell
