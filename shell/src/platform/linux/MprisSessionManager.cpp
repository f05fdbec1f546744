#include "platform/linux/MprisSessionManager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <algorithm>

namespace platform
{

namespace
{

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The time a call may take: its own limit, or what is left before the deadline if that is less.
std::chrono::milliseconds timeLeft(std::chrono::milliseconds limit, Deadline deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::min(limit, left);
}

// Sends a call and waits for its answer or the timeout. Several threads call at once, so this never uses the
// connection's blocking call: that one records the connection's last error without a lock, and threads doing so
// side by side corrupt the heap. A pending call is waited for under its own lock.
QDBusMessage call(const QDBusConnection &connection, const QDBusMessage &message, std::chrono::milliseconds timeout)
{
    if (timeout.count() <= 0)
        return QDBusMessage::createError(QDBusError::Timeout, QStringLiteral("deadline passed"));
    QDBusPendingCall pending = connection.asyncCall(message, int(timeout.count()));
    pending.waitForFinished();
    return pending.reply();
}

// Whether the player may act on a request that was sent: it accepted it, or its answer did not come in time (a
// busy player often acts all the same). Only a refusal or a player gone rule it out.
bool mayHaveActed(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout;
}

QDBusMessage busMessage(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage busCall(const QDBusConnection &connection, const QString &method, const QVariantList &arguments,
    std::chrono::milliseconds timeout)
{
    return call(connection, busMessage(method, arguments), timeout);
}

class MprisSession : public MediaSession
{
public:
    // Calls go to the player's unique connection name, so a player that quits and is replaced by another
    // program under the same well-known name is never touched.
    MprisSession(QDBusConnection connection, QString serviceName, QString owner, std::chrono::milliseconds timeout)
        : m_connection(std::move(connection))
        , m_serviceName(std::move(serviceName))
        , m_owner(std::move(owner))
        , m_timeout(timeout)
    {
    }

    bool belongsToThisProgram(Deadline deadline) override
    {
        const qint64 self = QCoreApplication::applicationPid();
        if (m_serviceName == MprisSessionManager::engineServiceName(self))
            return true;
        const QDBusMessage reply = busCall(
            m_connection, QStringLiteral("GetConnectionUnixProcessID"), { m_owner }, timeLeft(m_timeout, deadline));
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toLongLong() == self;
    }

    std::optional<PlaybackStatus> playbackStatus(Deadline deadline) override
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_owner, kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message.setArguments({ kPlayerInterface, QStringLiteral("PlaybackStatus") });
        const QDBusMessage reply = call(m_connection, message, timeLeft(m_timeout, deadline));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (value.metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
        const QString status = value.toString();
        if (status == QLatin1String("Playing"))
            return PlaybackStatus::Playing;
        if (status == QLatin1String("Paused"))
            return PlaybackStatus::Paused;
        if (status == QLatin1String("Stopped"))
            return PlaybackStatus::Stopped;
        return PlaybackStatus::Other;
    }

    bool tryPause(Deadline deadline) override { return command(QStringLiteral("Pause"), deadline); }
    bool tryPlay(Deadline deadline) override { return command(QStringLiteral("Play"), deadline); }

private:
    bool command(const QString &method, Deadline deadline)
    {
        const QDBusMessage message = QDBusMessage::createMethodCall(m_owner, kMprisPath, kPlayerInterface, method);
        const auto timeout = timeLeft(m_timeout, deadline);
        if (timeout.count() <= 0)
            return false; // never sent
        return mayHaveActed(call(m_connection, message, timeout));
    }

    QDBusConnection m_connection;
    QString m_serviceName;
    QString m_owner;
    std::chrono::milliseconds m_timeout;
};

} // namespace

MprisSessionManager::MprisSessionManager(QDBusConnection connection, std::chrono::milliseconds callTimeout)
    : m_connection(std::move(connection))
    , m_callTimeout(callTimeout)
{
}

QString MprisSessionManager::engineServiceName(qint64 pid)
{
    return kMprisPrefix + QStringLiteral("chromium.instance") + QString::number(pid);
}

std::optional<MediaSessionList> MprisSessionManager::sessions(Deadline deadline)
{
    if (!m_connection.isConnected())
        return std::nullopt;
    const QDBusMessage reply
        = busCall(m_connection, QStringLiteral("ListNames"), {}, timeLeft(m_callTimeout, deadline));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QStringList names = reply.arguments().constFirst().toStringList();
    names.erase(
        std::remove_if(names.begin(), names.end(),
            [](const QString &name) { return !name.startsWith(kMprisPrefix) || name.size() == kMprisPrefix.size(); }),
        names.end());
    names.sort(); // the bus lists names in no particular order

    // The bus answers these itself; all are asked at once, so many players cost one wait.
    const auto timeout = timeLeft(m_callTimeout, deadline);
    if (timeout.count() <= 0)
        return MediaSessionList {};
    std::vector<QDBusPendingCall> owners;
    for (const QString &name : std::as_const(names))
        owners.push_back(
            m_connection.asyncCall(busMessage(QStringLiteral("GetNameOwner"), { name }), int(timeout.count())));
    MediaSessionList sessions;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QDBusPendingCall &owner = owners[std::size_t(i)];
        owner.waitForFinished();
        const QDBusMessage answer = owner.reply();
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            continue; // the player has gone since the list was made
        sessions.push_back(std::make_unique<MprisSession>(
            m_connection, names.at(i), answer.arguments().constFirst().toString(), m_callTimeout));
    }
    return sessions;
}

std::shared_ptr<MediaSessionManager> createMediaSessionManager()
{
    return std::make_shared<MprisSessionManager>();
}

} // namespace platform
