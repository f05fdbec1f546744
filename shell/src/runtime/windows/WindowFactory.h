#pragma once

#include "runtime/windows/ShellPage.h"

#include <QPoint>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace shell
{

class ShellWindow;

struct WindowOptions {
    QString label;
    QUrl url;
    QString title;
    // Inner size in logical units.
    QSizeF innerSize;
    // Interface pages get the bridge and stay on the interface origin. Any other page gets no bridge and no
    // injected script, and navigates only where allowNavigation says.
    bool interfacePage = true;
    ShellPage::NavigationPolicy allowNavigation;
    Qt::WindowFlags flags = Qt::Window;
    QWidget *owner = nullptr;
    // Top-left corner in logical units; the system places the window when unset.
    std::optional<QPoint> position;
    bool visible = true;
    // False: shown without taking the focus.
    bool activate = true;
};

// Builds labelled windows on the shared web profile.
class WindowFactory
{
public:
    virtual ~WindowFactory() = default;
    // Creates a window; nullptr when its label is taken.
    virtual ShellWindow *createWindow(const WindowOptions &options) = 0;
};

} // namespace shell
