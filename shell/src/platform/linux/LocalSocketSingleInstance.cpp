/*
 * claim() decides the role. Taking the flock on the lock file makes this process first; it then
 * removes any stale socket file and listens. Otherwise it tries, until the hand-over limit passes,
 * to connect and send one length-prefixed frame holding its working directory and arguments,
 * retrying the lock between tries in case the holder has just ended. The first instance serves
 * each connection by reading one frame, answering one ack byte, disconnecting and emitting
 * secondInstance. The lock descriptor stays open for the object's life, because closing it
 * releases the lock.
 */
#include "platform/linux/LocalSocketSingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr int kRetryDelayMs = 50;
// A hand-over is a working directory and an argument list; anything larger is not one.
constexpr qint64 kMaxFrameBytes = 1 << 20;
// Sent back once a frame has been read; the sender only waits for it and never checks its value.
constexpr char kAck = '\x06';

// The body is serialized first so its size is known for the header, a quint32 in QDataStream's
// default big-endian order. Example: a 40-byte body gives a 44-byte frame starting 00 00 00 28.
QByteArray encode(const QString &workingDirectory, const QStringList &arguments)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << workingDirectory << arguments;
    QByteArray frame;
    QDataStream header(&frame, QIODevice::WriteOnly);
    header << quint32(body.size());
    return frame + body;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(
    const QString &identifier, const QString &directory, std::chrono::milliseconds handOverLimit, QObject *parent)
    : SingleInstance(parent)
    , m_lockPath(QDir(directory).filePath(identifier + QStringLiteral(".lock")))
    , m_socketPath(QDir(directory).filePath(identifier + QStringLiteral(".socket")))
    , m_handOverLimit(handOverLimit)
{
    // Limits access to the socket file to the current user.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several connections, so all pending ones are
        // drained.
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    m_server.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool LocalSocketSingleInstance::tryLock()
{
    if (m_lockFd < 0) {
        // Opened once and reused on every retry; O_CLOEXEC keeps the descriptor, and so the lock,
        // out of programs this process starts.
        m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            m_error
                = QStringLiteral("cannot open %1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // EWOULDBLOCK only means another instance holds the lock, so m_error stays empty and claim
    // keeps trying; any other error sets m_error, which ends claim's loop.
    if (errno != EWOULDBLOCK)
        m_error = QStringLiteral("cannot lock %1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void LocalSocketSingleInstance::listen()
{
    // Holding the lock makes any socket file left here stale: its owner is gone.
    QLocalServer::removeServer(m_socketPath);
    // A failed listen still leaves this process first, with m_error saying why.
    if (!m_server.listen(m_socketPath))
        m_error = QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server.errorString());
}

SingleInstance::Role LocalSocketSingleInstance::claim(const QString &workingDirectory, const QStringList &arguments)
{
    if (tryLock()) {
        listen();
        return Role::First;
    }
    if (m_lockFd < 0)
        return Role::First; // no lock file at all: m_error says why

    // One deadline covers the whole loop, including each hand-over's own waits.
    QDeadlineTimer deadline(m_handOverLimit.count());
    while (!deadline.hasExpired()) {
        if (handOver(workingDirectory, arguments, deadline))
            return Role::Second;
        // The holder may be between locking and listening, or may just have ended.
        if (tryLock()) {
            listen();
            return Role::First;
        }
        // Only a lock error other than contention stops the retries early.
        if (!m_error.isEmpty())
            break;
        QThread::msleep(kRetryDelayMs);
    }
    // When the limit passes with neither the lock nor a hand-over, the caller is still told it is
    // second.
    return Role::Second;
}

bool LocalSocketSingleInstance::handOver(
    const QString &workingDirectory, const QStringList &arguments, QDeadlineTimer deadline)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // No server yet, or a stale socket, fails here, and claim retries the lock.
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(encode(workingDirectory, arguments));
    // From here on the first instance exists: whatever it answers, or if it is stuck, this process ends.
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return true;
    // The ack is waited for, but whether it arrives does not change the result.
    if (socket.bytesAvailable() == 0)
        socket.waitForReadyRead(int(deadline.remainingTime()));
    return true;
}

void LocalSocketSingleInstance::serve(QLocalSocket *socket)
{
    // Parenting to this object deletes the socket with it even if the client never disconnects.
    socket->setParent(this);
    // The timer is the socket's child and dies with it; when it fires it drops a client that never
    // sends a whole frame.
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Only the first frame per connection is served; later bytes are ignored.
        if (socket->property("served").toBool())
            return;
        // peek leaves the header in the buffer, so a later readyRead can read it again once more
        // bytes arrive.
        if (socket->bytesAvailable() < qint64(sizeof(quint32)))
            return;
        QDataStream header(socket->peek(sizeof(quint32)));
        quint32 size = 0;
        header >> size;
        // Example: a header of 0x00200000 (2 MiB) is over the 1 MiB limit, so the connection is
        // dropped.
        if (size > kMaxFrameBytes) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < qint64(sizeof(quint32)) + size)
            return;
        socket->read(sizeof(quint32));
        QDataStream in(socket->read(size));
        QString workingDirectory;
        QStringList arguments;
        in >> workingDirectory >> arguments;
        // The ack and disconnect happen even if the body fails to decode; only the signal depends
        // on a clean decode.
        socket->setProperty("served", true);
        socket->write(&kAck, 1);
        socket->flush();
        socket->disconnectFromServer();
        if (in.status() == QDataStream::Ok)
            emit secondInstance(arguments, workingDirectory);
    });
    limit->start(m_handOverLimit);
    // Bytes may have arrived before readyRead was connected, and Qt would not signal them again.
    if (socket->bytesAvailable() > 0)
        emit socket->readyRead();
}

std::unique_ptr<SingleInstance> createSingleInstance(const QString &identifier, QObject *parent)
{
    // Qt creates the runtime directory (0700, owned by the user) when XDG_RUNTIME_DIR is unset.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Falls back to the temporary directory when no runtime location is known.
    if (directory.isEmpty())
        directory = QDir::tempPath();
    return std::make_unique<LocalSocketSingleInstance>(identifier, directory, kHandOverLimit, parent);
}

} // namespace platform
