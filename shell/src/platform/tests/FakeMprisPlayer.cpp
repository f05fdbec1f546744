// An MPRIS player for tests that takes a bus name and then never answers (or, with --answer-status, answers only
// the PlaybackStatus query with "Playing" and never any command), to show that no caller waits on it unbounded.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace
{

class SilentPlayer : public QDBusVirtualObject
{
public:
    explicit SilentPlayer(bool answerStatus)
        : m_answerStatus(answerStatus)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (m_answerStatus && message.member() == QLatin1String("Get") && message.arguments().size() == 2
            && message.arguments().at(1).toString() == QLatin1String("PlaybackStatus")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("Playing")))));
        }
        return true; // claimed, never answered
    }

private:
    bool m_answerStatus;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString name = args.value(1, QStringLiteral("org.mpris.MediaPlayer2.silent"));
    SilentPlayer player(args.contains(QStringLiteral("--answer-status")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) || !bus.registerService(name)) {
        std::fprintf(stderr, "fake player: cannot register %s\n", qPrintable(name));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
