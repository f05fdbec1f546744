#include "WindowFront.h"

#include "AppConfig.h"
#include "Shell.h"
#include "ShellWindow.h"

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

void showMain(Shell &shell)
{
    const QString label
        = QString::fromUtf8(config::kMainWindowLabel.data(), qsizetype(config::kMainWindowLabel.size()));
    if (ShellWindow *window = shell.windows().find(label))
        showRestoreFocus(window);
}

void bringToFront(QWidget *window)
{
    showRestoreFocus(window);
    // Zero: until the window is activated. Does nothing when it already is.
    QApplication::alert(window, 0);
}

} // namespace shell
