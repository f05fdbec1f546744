// An MPRIS player for tests that takes a bus name and then answers as told:
//   (no option)         never answers anything;
//   --answer-status     answers the PlaybackStatus query with "Playing", never any command;
//   --refuse            answers its status, and every command with an error;
//   --answer-late       obeys Pause and Play at once but answers each 1.5 s later, as a busy player may.
// It shows that no caller waits on a player unbounded, and what a caller makes of each kind of answer.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>

namespace
{

enum class Answers { Nothing, StatusOnly, Refusals, Late };

class FakePlayer : public QDBusVirtualObject
{
public:
    explicit FakePlayer(Answers answers)
        : m_answers(answers)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (m_answers == Answers::Nothing)
            return true; // claimed, never answered
        if (message.member() == QLatin1String("Get") && message.arguments().size() == 2
            && message.arguments().at(1).toString() == QLatin1String("PlaybackStatus")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_status))));
            return true;
        }
        const bool pause = message.member() == QLatin1String("Pause");
        if (!pause && message.member() != QLatin1String("Play"))
            return true;
        if (m_answers == Answers::Refusals) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not now")));
        } else if (m_answers == Answers::Late) {
            m_status = pause ? QStringLiteral("Paused") : QStringLiteral("Playing");
            QTimer::singleShot(1500, [message, connection] { connection.send(message.createReply()); });
        }
        return true;
    }

private:
    Answers m_answers;
    QString m_status = QStringLiteral("Playing");
};

Answers answersFrom(const QStringList &args)
{
    if (args.contains(QStringLiteral("--answer-status")))
        return Answers::StatusOnly;
    if (args.contains(QStringLiteral("--refuse")))
        return Answers::Refusals;
    if (args.contains(QStringLiteral("--answer-late")))
        return Answers::Late;
    return Answers::Nothing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString name = args.value(1, QStringLiteral("org.mpris.MediaPlayer2.silent"));
    FakePlayer player(answersFrom(args));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) || !bus.registerService(name)) {
        std::fprintf(stderr, "fake player: cannot register %s\n", qPrintable(name));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
