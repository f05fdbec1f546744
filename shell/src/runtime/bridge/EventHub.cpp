/*
 * Keeps, for each window label, the set of event names its page listens to, and turns each emitted
 * event into one message for the delivery callback. Broadcasts consult those sets, while a direct
 * send ignores them.
 */
#include "runtime/bridge/EventHub.h"

#include "runtime/bridge/BridgeMessage.h"

namespace shell
{

EventHub::EventHub(Delivery deliver)
    : m_deliver(std::move(deliver))
{
}

void EventHub::listen(const QString &windowLabel, const QString &event)
{
    m_listening[windowLabel].insert(event);
}

void EventHub::unlisten(const QString &windowLabel, const QString &event)
{
    const auto found = m_listening.find(windowLabel);
    if (found == m_listening.end())
        return;
    found->second.erase(event);
    // Dropping an emptied set keeps labels that no longer listen out of the map, so broadcasts
    // never visit them.
    if (found->second.empty())
        m_listening.erase(found);
}

void EventHub::forgetWindow(const QString &windowLabel)
{
    m_listening.erase(windowLabel);
}

void EventHub::emitToListeners(const QString &event, const QJsonValue &payload, const QString &sender) const
{
    const QString message = eventMessage(event, payload, sender);
    for (const auto &[label, events] : m_listening) {
        if (events.contains(event))
            m_deliver(label, message);
    }
}

void EventHub::emitTo(
    const QString &windowLabel, const QString &event, const QJsonValue &payload, const QString &sender) const
{
    m_deliver(windowLabel, eventMessage(event, payload, sender));
}

} // namespace shell
