/*
 * Checks EventHub, which records which window labels listen to which event names and hands each
 * delivery to a callback as a label and a message text. emitToListeners reaches every window
 * listening to the event. emitTo addresses one window whether or not it listens. An optional last
 * argument adds a sender field naming the window the event came from.
 */
#include "runtime/bridge/EventHub.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{

class EventHubTest : public ::testing::Test
{
protected:
    shell::EventHub m_hub { [this](const QString &label, const QString &message) {
        // Label and message are joined so each delivery shows both its target and its exact JSON.
        m_delivered.append(label + " " + message);
    } };
    QStringList m_delivered;
};

TEST_F(EventHubTest, EmitReachesEveryListeningWindowOnly)
{
    m_hub.listen("main", "incoming-action");
    m_hub.listen("incoming", "incoming-action");
    m_hub.listen("incoming", "other");
    m_hub.emitToListeners("incoming-action", "answer");
    // incoming is expected before main even though main listened first, so delivery order is not
    // the order of listening.
    EXPECT_EQ(m_delivered,
        (QStringList { R"(incoming {"event":"incoming-action","payload":"answer"})",
            R"(main {"event":"incoming-action","payload":"answer"})" }));
}

TEST_F(EventHubTest, UnlistenAndForgetStopDelivery)
{
    m_hub.listen("main", "a");
    m_hub.listen("incoming", "a");
    m_hub.unlisten("main", "a");
    // Unlistening an event that was never listened to is accepted without effect.
    m_hub.unlisten("main", "never-listened");
    // forgetWindow drops every listen of that window at once.
    m_hub.forgetWindow("incoming");
    m_hub.emitToListeners("a", QJsonValue::Null);
    EXPECT_TRUE(m_delivered.isEmpty());
}

TEST_F(EventHubTest, EmitToAddressesOneWindow)
{
    m_hub.listen("incoming", "edge-login-waiting");
    // main receives the event although only incoming listens to it.
    m_hub.emitTo("main", "edge-login-waiting", true);
    EXPECT_EQ(m_delivered, QStringList { R"(main {"event":"edge-login-waiting","payload":true})" });
}

TEST_F(EventHubTest, EventsFromAPageNameTheirSendingWindow)
{
    m_hub.listen("main", "incoming-action");
    m_hub.emitTo("main", "incoming-action", "decline", "incoming");
    m_hub.emitToListeners("incoming-action", "answer", "edge-login");
    EXPECT_EQ(m_delivered,
        (QStringList { R"(main {"event":"incoming-action","payload":"decline","sender":"incoming"})",
            R"(main {"event":"incoming-action","payload":"answer","sender":"edge-login"})" }));
}

} // namespace
