#include "runtime/windows/WindowRegistry.h"

#include "runtime/windows/ShellWindow.h"

namespace shell
{

bool WindowRegistry::add(ShellWindow *window)
{
    const QString label = window->label();
    if (find(label))
        return false;
    m_windows[label] = Entry { window, window };
    // A widget emits destroyed() from its own destructor, while pointers to it are still set: the entry is matched
    // by identity, not by a cleared pointer. The label is read now: by then the window is no ShellWindow any more.
    connect(window, &QObject::destroyed, this, [this, label](QObject *object) {
        const auto found = m_windows.find(label);
        if (found == m_windows.end() || found->second.object != object)
            return;
        m_windows.erase(found);
        emit windowRemoved(label);
    });
    return true;
}

ShellWindow *WindowRegistry::find(const QString &label) const
{
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.window.data();
}

QList<ShellWindow *> WindowRegistry::windows() const
{
    QList<ShellWindow *> result;
    for (const auto &[label, entry] : m_windows) {
        if (entry.window)
            result.append(entry.window.data());
    }
    return result;
}

} // namespace shell
