#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <set>

namespace shell
{

// Events between windows and from the shell to a window, addressed by window label. The page filters by
// name on its side, so a window addressed directly gets the event whether or not it listens.
class EventHub
{
public:
    // Pushes one event message ({"event", "payload", "sender"?}) to the page of the window with that label, if any.
    using Delivery = std::function<void(const QString &windowLabel, const QString &message)>;

    explicit EventHub(Delivery deliver);

    void listen(const QString &windowLabel, const QString &event);
    void unlisten(const QString &windowLabel, const QString &event);
    void forgetWindow(const QString &windowLabel);

    // To every window that listens to the event. `sender` is the label of the window whose page emitted it, so
    // receivers can tell whose event it is; empty for the shell's own events.
    void emitToListeners(const QString &event, const QJsonValue &payload, const QString &sender = {}) const;
    // To one window.
    void emitTo(
        const QString &windowLabel, const QString &event, const QJsonValue &payload, const QString &sender = {}) const;

private:
    Delivery m_deliver;
    std::map<QString, std::set<QString>> m_listening;
};

} // namespace shell
