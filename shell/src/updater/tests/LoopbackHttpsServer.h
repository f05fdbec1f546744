#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTemporaryDir>

// An https server on 127.0.0.1 for the updater's tests, with a throw-away certificate (made by openssl) that this
// process trusts from then on. Each path answers with the raw bytes set for it (status line, headers and as much
// body as the test wants), after which the connection is closed.
class LoopbackHttpsServer : public QTcpServer
{
public:
    LoopbackHttpsServer();

    // The answer of `path`: `head` (status line and headers, without the blank line), then `body`.
    void answer(const QByteArray &path, const QByteArray &head, const QByteArray &body);
    QString url(const QByteArray &path) const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_answers;
};
