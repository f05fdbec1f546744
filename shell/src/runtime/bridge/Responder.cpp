/*
 * Shares one answer state among all copies of a responder. Resolve and reject format a reply, and
 * an atomic flag lets only the first one reach the sink. When the last copy is destroyed
 * unanswered, the state's destructor sends an error reply instead.
 */
#include "runtime/bridge/Responder.h"

#include "runtime/bridge/BridgeMessage.h"

#include <atomic>

namespace shell
{

struct Responder::State {
    State(double id, Sink sink)
        : id(id)
        , sink(std::move(sink))
    {
    }

    ~State()
    {
        if (!answered.exchange(true))
            sink(errorReply(id, QStringLiteral("command ended without an answer")));
    }

    void answer(const QString &reply)
    {
        if (!answered.exchange(true))
            sink(reply);
    }

    const double id;
    const Sink sink;
    std::atomic_bool answered { false };
};

Responder::Responder(double id, Sink sink)
    : m_state(std::make_shared<State>(id, std::move(sink)))
{
}

double Responder::id() const
{
    return m_state->id;
}

void Responder::resolve(const QJsonValue &result) const
{
    m_state->answer(okReply(m_state->id, result));
}

void Responder::reject(const QString &error) const
{
    m_state->answer(errorReply(m_state->id, error));
}

bool Responder::answered() const
{
    return m_state->answered.load();
}

} // namespace shell
