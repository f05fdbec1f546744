#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace shell
{

// Turns asynchronous Unix signals into a Qt signal on the main thread (self-pipe). Install it after the web
// engine has started: the engine resets the handlers of the termination signals when it starts.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace shell
