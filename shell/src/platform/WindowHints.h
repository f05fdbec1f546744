#pragma once

class QWidget;

#include <memory>

namespace platform
{

// Window-manager hints that Qt has no flag for.
class WindowHints
{
public:
    virtual ~WindowHints() = default;
    // Keeps a top-level window out of the taskbar and the pager. Call before the window is first shown.
    virtual void keepOffTaskbar(QWidget *window) = 0;
};

std::unique_ptr<WindowHints> createWindowHints();

} // namespace platform
