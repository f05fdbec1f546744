#include "desktop/WindowFront.h"

#include "config/AppConfig.h"
#include "runtime/windows/ShellWindow.h"
#include "runtime/windows/WindowRegistry.h"

#include <QApplication>

namespace shell
{

namespace
{

void showRestoreFocus(QWidget *window)
{
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

} // namespace

void showMain(const WindowRegistry &windows)
{
    const QString label
        = QString::fromUtf8(config::kMainWindowLabel.data(), qsizetype(config::kMainWindowLabel.size()));
    if (ShellWindow *window = windows.find(label))
        showRestoreFocus(window);
}

void bringToFront(QWidget *window)
{
    showRestoreFocus(window);
    // Zero: until the window is activated. Does nothing when it already is.
    QApplication::alert(window, 0);
}

} // namespace shell
