/*
 * Forwards Unix signals through a non-blocking self-pipe. The handler writes the signal number as
 * one byte, and a socket notifier on the read end drains the pipe and emits received for each
 * byte. The pipe is process-wide and created once, and every watcher shares it.
 */
#include "runtime/startup/UnixSignalWatcher.h"

#include "runtime/startup/Fatal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace shell
{

namespace
{

int s_pipe[2] = { -1, -1 };

void onSignal(int signalNumber)
{
    // The handler only calls write and restores errno, so the interrupted code sees errno
    // unchanged. A full pipe drops the byte instead of blocking.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void UnixSignalWatcher::catchSignals(std::initializer_list<int> signalNumbers)
{
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fatal(std::string("unable to create the signal pipe: ") + std::strerror(errno));

    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : signalNumbers) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            fatal(std::string("unable to install a signal handler: ") + std::strerror(errno));
    }
}

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    catchSignals(signalNumbers);
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::drain);
}

UnixSignalWatcher::~UnixSignalWatcher() = default;

void UnixSignalWatcher::drain()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop ends when the pipe is empty instead of waiting.
    while (::read(s_pipe[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace shell
