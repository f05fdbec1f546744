#pragma once

#include "runtime/bridge/CommandDispatcher.h"

#include <functional>

namespace shell
{

// Routes a call from a page: framework commands ("<group>.<command>") go through the window permission sets,
// the program's own commands (no dot) only come from the embedded interface. Every call is answered once.
class CommandRouter
{
public:
    using Admission = std::function<bool(const QString &command, const QString &windowLabel, bool fromOwnFiles)>;

    CommandRouter(Admission admits, const CommandDispatcher &framework, const CommandDispatcher &program);

    void route(const CommandCall &call) const;

private:
    Admission m_admits;
    const CommandDispatcher &m_framework;
    const CommandDispatcher &m_program;
};

} // namespace shell
