/*
 * Keeps handlers under exact command names and runs them. An unknown name returns false without an
 * answer, so the caller chooses the reply.
 */
#include "runtime/bridge/CommandDispatcher.h"

namespace shell
{

void CommandDispatcher::add(const QString &name, Handler handler)
{
    m_handlers[name] = std::move(handler);
}

bool CommandDispatcher::dispatch(const CommandCall &call) const
{
    const auto found = m_handlers.find(call.name());
    if (found == m_handlers.end())
        return false;
    runHandler(found->second, call);
    return true;
}

void runHandler(const CommandDispatcher::Handler &handler, const CommandCall &call)
{
    try {
        handler(call);
    } catch (const ArgumentError &error) {
        // Only ArgumentError is caught; any other exception leaves through to the caller.
        call.responder.reject(error.text());
    }
}

} // namespace shell
