/*
 * Ends the process through a single path that writes the message and exits at once. Qt fatal
 * messages and std::terminate are routed into that same path.
 */
#include "runtime/startup/Fatal.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace shell
{

void fatal(std::string_view message)
{
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, so nothing else runs after the message.
    std::_Exit(kFatalExitCode);
}

namespace
{

QtMessageHandler s_qtHandler = nullptr;

// Qt's own fatal errors (a platform that cannot start, for one) would abort; they end like every other fatal error.
void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg)
        fatal(message.toStdString());
    if (s_qtHandler)
        s_qtHandler(type, context, message);
}

} // namespace

void installFatalHandler()
{
    // The previous handler is kept and called for every non-fatal message, so installing this does
    // not silence other logging.
    s_qtHandler = qInstallMessageHandler(onQtMessage);
    std::set_terminate([] {
        std::string message = "fatal error";
        // This is null when terminate was called with no active exception, which leaves the
        // message as just "fatal error".
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception &error) {
                message += ": ";
                message += error.what();
            } catch (...) {
                message += ": unknown exception";
            }
        }
        fatal(message);
    });
}

} // namespace shell
