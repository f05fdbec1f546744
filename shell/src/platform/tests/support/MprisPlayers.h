#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace testsupport
{

// Real MPRIS players for tests on a private session bus (run the test under dbus-run-session): mpv with the
// mpv-mpris plugin playing a generated tone to a null audio output, and the never-answering fake player.
class MprisPlayers
{
public:
    MprisPlayers();
    ~MprisPlayers();

    // Starts mpv, playing or paused; returns its MPRIS bus name once the player is on the bus, or "" on failure.
    QString startMpv(bool paused = false);
    // Starts the fake player under `busName`; with answerStatus it answers the status query but no command.
    QString startSilent(const QString &busName, bool answerStatus = false);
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
