#pragma once

class QWidget;

namespace shell
{

class WindowRegistry;

// Shows, restores and focuses the main window; nothing when there is none.
void showMain(const WindowRegistry &windows);

// The same for any window, plus an attention request that flashes it until the user brings it forward.
void bringToFront(QWidget *window);

} // namespace shell
