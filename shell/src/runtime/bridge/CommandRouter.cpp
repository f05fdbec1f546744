/*
 * Checks each page call against the admission rules and hands it to the framework or the program
 * dispatcher. It rejects the call when it is refused, or when the chosen dispatcher reports that
 * no handler took it.
 */
#include "runtime/bridge/CommandRouter.h"

namespace shell
{

namespace
{

QString notAllowed(const CommandCall &call)
{
    return QStringLiteral("%1 not allowed on window \"%2\"").arg(call.name(), call.windowLabel);
}

QString notFound(const CommandCall &call)
{
    return QStringLiteral("Command %1 not found").arg(call.name());
}

} // namespace

CommandRouter::CommandRouter(Admission admits, const CommandDispatcher &framework, const CommandDispatcher &program)
    : m_admits(std::move(admits))
    , m_framework(framework)
    , m_program(program)
{
}

void CommandRouter::route(const CommandCall &call) const
{
    const bool frameworkCommand = call.name().contains(QLatin1Char('.'));
    // For example "window.set_size" is put to m_admits, while "pause_media" passes only when
    // fromOwnFiles is true. The admission callback is never asked about names without a dot.
    if (frameworkCommand ? !m_admits(call.name(), call.windowLabel, call.fromOwnFiles) : !call.fromOwnFiles) {
        call.responder.reject(notAllowed(call));
        return;
    }
    const CommandDispatcher &dispatcher = frameworkCommand ? m_framework : m_program;
    if (!dispatcher.dispatch(call))
        call.responder.reject(notFound(call));
}

} // namespace shell
