#include "lib/Fatal.h"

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
    std::_Exit(kFatalExitCode);
}

void installFatalHandler()
{
    std::set_terminate([] {
        std::string message = "fatal error";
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
