#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

namespace shell
{

class ShellWindow;

// The live windows by label; a label names at most one window. A destroyed window leaves on its own.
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
    std::map<QString, QPointer<ShellWindow>> m_windows;
};

} // namespace shell
