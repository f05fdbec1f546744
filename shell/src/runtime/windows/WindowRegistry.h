#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

namespace shell
{

class ShellWindow;

// The live windows by label; a label names at most one window. A destroyed window leaves on its own: it is gone
// from the registry, and windowRemoved() has been emitted, before any destroyed() handler connected after add()
// runs.
class WindowRegistry : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False when the label is taken already.
    bool add(ShellWindow *window);
    ShellWindow *find(const QString &label) const;
    QList<ShellWindow *> windows() const;

signals:
    void windowRemoved(const QString &label);

private:
    struct Entry {
        QPointer<ShellWindow> window;
        const QObject *object; // identifies the window while it is dying
    };
    std::map<QString, Entry> m_windows;
};

} // namespace shell
