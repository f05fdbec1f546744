#pragma once

#include "runtime/bridge/CommandCall.h"

#include <QString>

#include <functional>
#include <map>

namespace shell
{

// The program's own commands (plain names, no group). A handler answers through the call's responder, at once
// or later from a task; an ArgumentError it throws before answering becomes the error reply.
class CommandDispatcher
{
public:
    using Handler = std::function<void(const CommandCall &call)>;

    // Adds a command; a name already taken is replaced.
    void add(const QString &name, Handler handler);

    // Runs the command named exactly like call.name(). False, without answering, when there is none.
    bool dispatch(const CommandCall &call) const;

private:
    std::map<QString, Handler> m_handlers;
};

// Runs a handler and turns an ArgumentError into the call's error reply.
void runHandler(const CommandDispatcher::Handler &handler, const CommandCall &call);

} // namespace shell
