#pragma once

#include "platform/MediaSessions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace media
{

// How long one whole pause or resume may take, all players together: players are asked side by side, and one that
// never answers is given up on at this limit.
inline constexpr std::chrono::milliseconds kApplyLimit { 1000 };

// What this program has paused of other programs' media, and what the interface last asked for. One record lives
// for the whole process, shared by the process and by the worker that applies the wishes.
struct MediaPause {
    explicit MediaPause(
        std::shared_ptr<platform::MediaSessionManager> manager, std::chrono::milliseconds applyLimit = kApplyLimit)
        : manager(std::move(manager))
        , applyLimit(applyLimit)
    {
    }

    const std::shared_ptr<platform::MediaSessionManager> manager;
    const std::chrono::milliseconds applyLimit;

    // Held for a whole pause or resume, including every wait on the players.
    std::mutex lock;
    // Absent: nothing of ours is paused. A list (maybe empty): we are in the paused state and these are the
    // sessions we paused, in order.
    std::optional<platform::MediaSessionList> sessions;
    // The latest wish; written without the lock, read under it, so whichever apply runs last applies the latest.
    std::atomic<bool> pauseWanted { false };
};

// Makes the players' state match pauseWanted as read once the lock is held; returns when done, at most the
// record's apply limit after it got the lock.
void applyMediaPause(MediaPause &record);

// The one thread that applies the interface's wishes in the background, so the command answers at once.
class MediaPauseWorker
{
public:
    explicit MediaPauseWorker(std::shared_ptr<MediaPause> record);
    // Waits for an apply in progress (bounded), then ends the thread.
    ~MediaPauseWorker();

    // Records the wish and has the worker apply it; never waits.
    void request(bool paused);
    // The exit path: nothing stays paused. Waits for an apply in progress, then resumes on the calling thread.
    void resumeNow();
    // No wish waits and none is being applied.
    bool idle();

private:
    void run();

    std::shared_ptr<MediaPause> m_record;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_applying = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace media
