#pragma once

#include "platform/IconSource.h"

#include <cstdint>
#include <span>

namespace config
{

// Icon services without a system to ask: the application icon is an ICO file compiled into the
// executable, decoded here (32- and 24-bit images with their AND mask; 1-bit images load as a
// monochrome icon). A size the file lacks is scaled from the nearest image, as the system would.
class IcoIconSource : public platform::IconSource
{
public:
    explicit IcoIconSource(std::span<const std::uint8_t> ico, platform::IconSize systemSize = { 32, 32 });

    platform::IconSize systemIconSize() const override;
    std::unique_ptr<platform::LoadedIcon> loadAppIcon(int width, int height) override;

private:
    std::span<const std::uint8_t> m_ico;
    platform::IconSize m_systemSize;
};

// The application icon file compiled into the executable.
std::span<const std::uint8_t> embeddedAppIcon();

} // namespace config
