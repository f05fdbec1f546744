#pragma once

#include "platform/MediaSessions.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace platform
{

// How long any single D-Bus call may wait for its answer, so that a player that never answers cannot hold up a
// pause, a resume or the end of the process.
inline constexpr std::chrono::milliseconds kDBusCallTimeout { 1000 };

// Other programs' players as MPRIS services on the session bus (`org.mpris.MediaPlayer2.*`).
class MprisSessionManager : public MediaSessionManager
{
public:
    explicit MprisSessionManager(QDBusConnection connection = QDBusConnection::sessionBus(),
        std::chrono::milliseconds callTimeout = kDBusCallTimeout);

    std::optional<MediaSessionList> sessions(Deadline deadline = soon()) override;

    // The MPRIS name that Chromium, and so this program's own web engine, registers for process `pid`.
    static QString engineServiceName(qint64 pid);

private:
    QDBusConnection m_connection;
    std::chrono::milliseconds m_callTimeout;
};

} // namespace platform
