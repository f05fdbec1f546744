#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace shell
{

// Turns asynchronous Unix signals into a Qt signal on the main thread (self-pipe). Signals caught before the
// watcher exists wait in the pipe and arrive once the event loop runs.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);

    // Routes the signals into the pipe. Callable before any QCoreApplication exists, and again after something
    // reset their handlers (the web engine does when it starts).
    static void catchSignals(std::initializer_list<int> signalNumbers);
    ~UnixSignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace shell
