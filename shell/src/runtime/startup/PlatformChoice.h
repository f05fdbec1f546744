#pragma once

#include <QByteArray>

namespace shell
{

// The incoming-call window is placed and kept off the taskbar through X11, which Wayland does not offer: the program
// runs on X11 (XWayland under Wayland) unless the user chose a platform with QT_QPA_PLATFORM or -platform.
// What QT_QPA_PLATFORM should be set to; empty to leave the choice as it is.
QByteArray defaultPlatform(const QByteArray &chosenInEnvironment, int argc, const char *const *argv);

// Applies defaultPlatform to this process's environment; call before the QApplication exists.
void chooseDefaultPlatform(int argc, const char *const *argv);

} // namespace shell
