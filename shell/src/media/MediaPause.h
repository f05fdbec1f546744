#pragma once

#include "platform/MediaSessions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace media
{

// What this program has paused of other programs' media, and what the interface last asked for. One record lives
// for the whole process, shared by the process and by every worker that is applying a wish.
struct MediaPause {
    explicit MediaPause(std::shared_ptr<platform::MediaSessionManager> manager)
        : manager(std::move(manager))
    {
    }

    const std::shared_ptr<platform::MediaSessionManager> manager;

    // Held for a whole pause or resume, including every wait on the players.
    std::mutex lock;
    // Absent: nothing of ours is paused. A list (maybe empty): we are in the paused state and these are the
    // sessions we paused, in order.
    std::optional<platform::MediaSessionList> sessions;
    // The latest wish; written without the lock, read under it, so whichever worker runs last applies the latest.
    std::atomic<bool> pauseWanted { false };
};

// Makes the players' state match pauseWanted as read once the lock is held; returns when done.
void applyMediaPause(MediaPause &record);

// Body of the thread that each wish starts: applies, then drops its share of the record.
void mediaPauseWorker(std::shared_ptr<MediaPause> share);

// Records the wish and starts a worker thread for it without waiting. Throws std::system_error when no thread
// can be started (a fatal error for the caller).
void requestMediaPause(const std::shared_ptr<MediaPause> &record, bool paused);

// The walk over the manager's sessions: the next session that is playing, not ours, and accepted a pause; null at
// the end. Skipped sessions are released at once.
struct SessionWalk {
    platform::MediaSessionList sessions;
    std::size_t next = 0;
};
std::unique_ptr<platform::MediaSession> nextPausedSession(SessionWalk &walk);

} // namespace media
