#pragma once

namespace platform
{

// Whether the connection to the display server is gone, as when the desktop session has ended.
bool displaySessionEnded();

} // namespace platform
