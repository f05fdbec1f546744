#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

namespace shell
{

// Answers one bridge call exactly once, from any thread. Copies share the call: the first answer wins and
// later ones are dropped. When the last copy goes unanswered the call is rejected, so a page never waits on
// a call that was forgotten.
class Responder
{
public:
    // Receives the reply text ({"id", "ok", "result"|"error"}); it is called once, on the answering thread.
    using Sink = std::function<void(const QString &reply)>;

    Responder(double id, Sink sink);

    double id() const;
    void resolve(const QJsonValue &result) const;
    void reject(const QString &error) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace shell
