/*
 * Runs work on a dedicated pthread with a chosen stack size and joins it. The application context
 * is built that way, and any exception is caught on the worker thread so it can be reported as
 * fatal on the calling thread.
 */
#include "runtime/startup/ContextThread.h"

#include "runtime/startup/Fatal.h"

#include <cstring>
#include <exception>
#include <pthread.h>

namespace shell
{

namespace
{

void *runWork(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

} // namespace

std::optional<std::string> runWithStack(std::size_t stackSize, const std::function<void()> &work)
{
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes))
        return std::string(std::strerror(error));
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    if (!error)
        error = pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()> *>(&work));
    pthread_attr_destroy(&attributes);
    if (error)
        return std::string(std::strerror(error));
    pthread_join(thread, nullptr);
    return std::nullopt;
}

config::AppContext buildAppContextOnOwnThread()
{
    std::optional<config::AppContext> context;
    std::string failure;
    const auto error = runWithStack(kContextStackSize, [&] {
        try {
            context.emplace(config::buildAppContext());
        } catch (const std::exception &exception) {
            failure = exception.what();
        } catch (...) {
            failure = "unknown exception";
        }
    });
    if (error)
        fatal("unable to create thread with 8MiB stack: " + *error);
    if (!context)
        fatal("unexpected error while building the application context: " + failure);
    return std::move(*context);
}

} // namespace shell
