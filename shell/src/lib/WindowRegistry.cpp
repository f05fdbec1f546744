#include "WindowRegistry.h"

#include "ShellWindow.h"

namespace shell
{

bool WindowRegistry::add(ShellWindow *window)
{
    const QString label = window->label();
    if (find(label))
        return false;
    m_windows[label] = window;
    // The label is read now: by the time destroyed() arrives the window is no ShellWindow any more.
    connect(window, &QObject::destroyed, this, [this, label] {
        const auto found = m_windows.find(label);
        if (found != m_windows.end() && found->second.isNull()) {
            m_windows.erase(found);
            emit windowRemoved(label);
        }
    });
    return true;
}

ShellWindow *WindowRegistry::find(const QString &label) const
{
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.data();
}

QList<ShellWindow *> WindowRegistry::windows() const
{
    QList<ShellWindow *> result;
    for (const auto &[label, window] : m_windows) {
        if (window)
            result.append(window.data());
    }
    return result;
}

} // namespace shell
