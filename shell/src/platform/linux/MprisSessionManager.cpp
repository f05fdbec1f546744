#include "platform/linux/MprisSessionManager.h"

#include <QCoreApplication>
#include <QDBusMessage>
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

QDBusMessage call(const QDBusConnection &connection, const QDBusMessage &message, std::chrono::milliseconds timeout)
{
    return connection.call(message, QDBus::Block, int(timeout.count()));
}

QDBusMessage busCall(const QDBusConnection &connection, const QString &method, const QVariantList &arguments,
    std::chrono::milliseconds timeout)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
    message.setArguments(arguments);
    return call(connection, message, timeout);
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

    bool belongsToThisProgram() override
    {
        const qint64 self = QCoreApplication::applicationPid();
        if (m_serviceName == MprisSessionManager::engineServiceName(self))
            return true;
        const QDBusMessage reply
            = busCall(m_connection, QStringLiteral("GetConnectionUnixProcessID"), { m_owner }, m_timeout);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toLongLong() == self;
    }

    std::optional<PlaybackStatus> playbackStatus() override
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_owner, kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message.setArguments({ kPlayerInterface, QStringLiteral("PlaybackStatus") });
        const QDBusMessage reply = call(m_connection, message, m_timeout);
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

    bool tryPause() override { return command(QStringLiteral("Pause")); }
    bool tryPlay() override { return command(QStringLiteral("Play")); }

private:
    bool command(const QString &method)
    {
        const QDBusMessage message = QDBusMessage::createMethodCall(m_owner, kMprisPath, kPlayerInterface, method);
        return call(m_connection, message, m_timeout).type() == QDBusMessage::ReplyMessage;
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

std::optional<MediaSessionList> MprisSessionManager::sessions()
{
    if (!m_connection.isConnected())
        return std::nullopt;
    const QDBusMessage reply = busCall(m_connection, QStringLiteral("ListNames"), {}, m_callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QStringList names = reply.arguments().constFirst().toStringList();
    names.erase(
        std::remove_if(names.begin(), names.end(),
            [](const QString &name) { return !name.startsWith(kMprisPrefix) || name.size() == kMprisPrefix.size(); }),
        names.end());
    names.sort(); // the bus lists names in no particular order

    MediaSessionList sessions;
    for (const QString &name : std::as_const(names)) {
        const QDBusMessage owner = busCall(m_connection, QStringLiteral("GetNameOwner"), { name }, m_callTimeout);
        if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty())
            continue; // the player has gone since the list was made
        sessions.push_back(std::make_unique<MprisSession>(
            m_connection, name, owner.arguments().constFirst().toString(), m_callTimeout));
    }
    return sessions;
}

std::shared_ptr<MediaSessionManager> createMediaSessionManager()
{
    return std::make_shared<MprisSessionManager>();
}

} // namespace platform
