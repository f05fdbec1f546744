#pragma once

class QWidget;

namespace shell
{

class Shell;

// Shows, restores and focuses the main window; nothing when there is none.
void showMain(Shell &shell);

// The same for any window, plus an attention request that flashes it until the user brings it forward.
void bringToFront(QWidget *window);

} // namespace shell
