#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace testsupport
{

// Real MPRIS players for tests on a private session bus (run the test under dbus-run-session): mpv with the
// mpv-mpris plugin playing a generated tone to a null audio output, and a fake player that answers as told.
class MprisPlayers
{
public:
    MprisPlayers();
    ~MprisPlayers();

    // Starts mpv, playing or paused; returns its MPRIS bus name once the player is on the bus, or "" on failure.
    QString startMpv(bool paused = false);
    // How the fake player answers: nothing at all; its status ("Playing") but no command; its status, and every
    // command with an error; or obeying each command at once and answering it 1.5 s later.
    enum class FakeAnswers { Nothing, StatusOnly, Refusals, Late };
    // Starts the fake player under `busName`; returns the name once it is on the bus, or "" on failure.
    QString startFake(const QString &busName, FakeAnswers answers = FakeAnswers::Nothing);
    // Ends the player that owns `busName`, and waits until its name is gone.
    void stop(const QString &busName);

    // The player's status as `playerctl` reports it ("Playing", "Paused", ...; "" when playerctl fails).
    static QString status(const QString &busName);
    // Waits (bounded) until `playerctl` reports `wanted`; returns the last status seen.
    static QString waitForStatus(const QString &busName, const QString &wanted, int limitMs = 5000);
    // Pauses or plays the player behind this program's back, as the user would.
    static bool control(const QString &busName, const QString &command);

private:
    struct Player;
    std::vector<std::unique_ptr<Player>> m_players;
    QString m_soundFile;
};

} // namespace testsupport
