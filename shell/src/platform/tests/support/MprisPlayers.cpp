/*
 * Starts and stops real and fake media players for the session-manager tests, and checks their
 * state from outside the manager. Each started process is kept together with the bus name it took,
 * found by matching the process id behind names under the MPRIS prefix. Real players loop a
 * generated one-second tone with null audio output, and their status and commands go through the
 * playerctl tool. The destructor kills every process it started and removes the tone file.
 */
#include "platform/tests/support/MprisPlayers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

namespace testsupport
{

namespace
{

const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

QString mprisPlugin()
{
    // Returns the first of the two plugin paths that exists, or empty when neither does.
    for (const char *path : { "/etc/mpv/scripts/mpris.so", "/usr/lib/mpv-mpris/mpris.so" }) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return {};
}

// One second of a 440 Hz tone as 16-bit mono PCM in a WAV container.
QByteArray toneWav()
{
    // At 8000 samples per second, the loop writes 8000 little-endian 16-bit samples (16000 bytes)
    // with an amplitude of 8000 out of 32767.
    constexpr int rate = 8000;
    QByteArray samples;
    for (int i = 0; i < rate; ++i) {
        const auto value = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        samples.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) {
        const char bytes[] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
        return QByteArray(bytes, 4);
    };
    auto le16 = [](quint16 v) {
        const char bytes[] = { char(v), char(v >> 8) };
        return QByteArray(bytes, 2);
    };
    // The RIFF size is 36 plus the data length, which is 16036 here. The header then holds a
    // 16-byte fmt chunk with format 1, one channel, the sample rate, a byte rate of rate × 2
    // (16000), a block align of 2 and 16 bits per sample, followed by the data chunk.
    return "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2)
        + le16(2) + le16(16) + "data" + le32(samples.size()) + samples;
}

// The MPRIS name owned by process `pid`, or "".
QString nameOfProcess(qint64 pid)
{
    // Asks the bus for the owning process id of each name and returns the first MPRIS name owned
    // by pid. The result is empty while the process has not yet taken a name.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QStringList names = bus->registeredServiceNames().value();
    for (const QString &name : names) {
        if (name.startsWith(kMprisPrefix) && bus->servicePid(name).value() == pid)
            return name;
    }
    return {};
}

// playerctl's -p also matches instances ("mpv" matches "mpv.instance42"), so the others are named to be ignored.
QStringList playerctlSelect(const QString &busName)
{
    // For "org.mpris.MediaPlayer2.mpv", this yields "-p mpv". Each "org.mpris.MediaPlayer2.mpv.x"
    // found on the bus adds "-i mpv.x".
    const QString name = busName.mid(kMprisPrefix.size());
    QStringList arguments { QStringLiteral("-p"), name };
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    for (const QString &other : names) {
        if (other.startsWith(busName + QLatin1Char('.')))
            arguments << QStringLiteral("-i") << other.mid(kMprisPrefix.size());
    }
    return arguments;
}

} // namespace

struct MprisPlayers::Player {
    std::unique_ptr<QProcess> process;
    QString busName;
};

MprisPlayers::MprisPlayers()
{
    // The file name carries this process's id, so test processes running side by side never write
    // the same tone file.
    m_soundFile = QDir::temp().filePath(QStringLiteral("mpris-tone-%1.wav").arg(QCoreApplication::applicationPid()));
    QFile file(m_soundFile);
    if (file.open(QIODevice::WriteOnly))
        file.write(toneWav());
}

MprisPlayers::~MprisPlayers()
{
    for (auto &player : m_players) {
        player->process->kill();
        player->process->waitForFinished(3000);
    }
    QFile::remove(m_soundFile);
}

// Polls every 50 ms until the process owns a name, exits, or runs out of time. Both failures
// return an empty string.
static QString waitForName(QProcess &process, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const QString name = nameOfProcess(process.processId());
        if (!name.isEmpty())
            return name;
        QThread::msleep(50);
    }
    return {};
}

QString MprisPlayers::startMpv(bool paused)
{
    auto player = std::make_unique<Player>();
    player->process = std::make_unique<QProcess>();
    QStringList arguments { QStringLiteral("--no-config"), QStringLiteral("--script=") + mprisPlugin(),
        QStringLiteral("--no-video"), QStringLiteral("--ao=null"), QStringLiteral("--loop-file=inf"),
        QStringLiteral("--idle=yes"), QStringLiteral("--no-terminal") };
    if (paused)
        arguments << QStringLiteral("--pause");
    arguments << m_soundFile;
    player->process->start(QStringLiteral("mpv"), arguments);
    if (!player->process->waitForStarted(5000))
        return {};
    // The player is stored even when no name was found, so the destructor still kills its process.
    player->busName = waitForName(*player->process, 10000);
    const QString name = player->busName;
    m_players.push_back(std::move(player));
    // Returns only once the player reports the state it was started in, or once waitForStatus
    // gives up, so the first listing in a test sees a settled status.
    if (!name.isEmpty())
        waitForStatus(name, paused ? QStringLiteral("Paused") : QStringLiteral("Playing"));
    return name;
}

QString MprisPlayers::startFake(const QString &busName, FakeAnswers answers)
{
    auto player = std::make_unique<Player>();
    player->process = std::make_unique<QProcess>();
    QStringList arguments { busName };
    switch (answers) {
    case FakeAnswers::Nothing:
        break;
    case FakeAnswers::StatusOnly:
        arguments << QStringLiteral("--answer-status");
        break;
    case FakeAnswers::Refusals:
        arguments << QStringLiteral("--refuse");
        break;
    case FakeAnswers::Late:
        arguments << QStringLiteral("--answer-late");
        break;
    }
    // The fake player receives the bus name first and then one option for the answer kind. No
    // output is read from it; the code waits for its bus name instead.
    player->process->start(QStringLiteral(FAKE_MPRIS_PLAYER), arguments);
    if (!player->process->waitForStarted(5000))
        return {};
    player->busName = waitForName(*player->process, 10000);
    const QString name = player->busName;
    m_players.push_back(std::move(player));
    return name;
}

// Kills every player with that bus name, then waits up to 5 s for the bus to drop the name, so a
// query that follows does not find the name still registered.
void MprisPlayers::stop(const QString &busName)
{
    for (auto &player : m_players) {
        if (player->busName != busName)
            continue;
        player->process->kill();
        player->process->waitForFinished(3000);
        QDeadlineTimer deadline(5000);
        while (
            !deadline.hasExpired() && QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value())
            QThread::msleep(20);
    }
}

// Returns an empty string when playerctl does not finish within 5 s or exits with a non-zero code.
QString MprisPlayers::status(const QString &busName)
{
    QProcess playerctl;
    playerctl.start(QStringLiteral("playerctl"), playerctlSelect(busName) << QStringLiteral("status"));
    if (!playerctl.waitForFinished(5000) || playerctl.exitCode() != 0)
        return {};
    return QString::fromUtf8(playerctl.readAllStandardOutput()).trimmed();
}

// Returns the last status seen: either the wanted one, or whatever the final poll gave when the
// time ran out.
QString MprisPlayers::waitForStatus(const QString &busName, const QString &wanted, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    QString seen = status(busName);
    while (seen != wanted && !deadline.hasExpired()) {
        QThread::msleep(50);
        seen = status(busName);
    }
    return seen;
}

// True only when playerctl finishes within 5 s with exit code 0.
bool MprisPlayers::control(const QString &busName, const QString &command)
{
    QProcess playerctl;
    playerctl.start(QStringLiteral("playerctl"), playerctlSelect(busName) << command);
    return playerctl.waitForFinished(5000) && playerctl.exitCode() == 0;
}

} // namespace testsupport
