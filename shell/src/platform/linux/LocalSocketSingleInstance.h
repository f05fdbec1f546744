#pragma once

#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>

#include <chrono>

namespace platform
{

// One instance per user: an flock()ed file decides the role atomically (the kernel drops the lock with the
// process, so a crash leaves nothing stale behind), and a local socket beside it carries the hand-over.
class LocalSocketSingleInstance : public SingleInstance
{
    Q_OBJECT

public:
    // `directory` must be private to the user (the runtime directory by default).
    LocalSocketSingleInstance(const QString &identifier, const QString &directory,
        std::chrono::milliseconds handOverLimit = kHandOverLimit, QObject *parent = nullptr);
    ~LocalSocketSingleInstance() override;

    Role claim(const QString &workingDirectory, const QStringList &arguments) override;
    QString errorString() const override { return m_error; }

    QString socketPath() const { return m_socketPath; }

private:
    bool tryLock();
    void listen();
    bool handOver(const QString &workingDirectory, const QStringList &arguments, QDeadlineTimer deadline);
    void serve(class QLocalSocket *socket);

    QString m_lockPath;
    QString m_socketPath;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer m_server;
    std::chrono::milliseconds m_handOverLimit;
};

} // namespace platform
