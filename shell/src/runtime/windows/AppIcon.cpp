/*
 * Builds a Qt icon from optional RGBA pixels. An image of 2 by 3 pixels, for example, must bring
 * exactly 24 bytes, or the result is an empty icon.
 */
#include "runtime/windows/AppIcon.h"

#include <QImage>
#include <QPixmap>

namespace shell
{

QIcon toIcon(const std::optional<config::RgbaImage> &image)
{
    if (!image || image->width <= 0 || image->height <= 0
        || image->pixels.size() != std::size_t(image->width) * std::size_t(image->height) * 4)
        return {};
    const QImage rgba(image->pixels.data(), image->width, image->height, image->width * 4, QImage::Format_RGBA8888);
    // The QImage only wraps the caller's pixel bytes. copy() gives it its own buffer, so the icon
    // outlives the argument.
    return QIcon(QPixmap::fromImage(rgba.copy()));
}

} // namespace shell
