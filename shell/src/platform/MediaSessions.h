#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

enum class PlaybackStatus { Playing, Paused, Stopped, Other };

// When a call to the system's media sessions must have its answer; a call past it fails at once.
using Deadline = std::chrono::steady_clock::time_point;
// The deadline of a single call made on its own.
inline Deadline soon()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

// Another program's media session as the system lists it. Every call blocks until its answer or its deadline at
// the latest, and may be made from any thread (one thread at a time per session).
class MediaSession
{
public:
    virtual ~MediaSession() = default;
    // True for sessions of this program itself (its web engine's player), which are never touched.
    virtual bool belongsToThisProgram(Deadline deadline = soon()) = 0;
    // nullopt when the status cannot be read (the player is gone or does not answer in time).
    virtual std::optional<PlaybackStatus> playbackStatus(Deadline deadline = soon()) = 0;
    // Whether the player may have acted on the request: false when it refused it, is gone, or the deadline left no
    // time to ask; true when it accepted, and when it was asked but its answer did not come in time.
    virtual bool tryPause(Deadline deadline = soon()) = 0;
    virtual bool tryPlay(Deadline deadline = soon()) = 0;
};

using MediaSessionList = std::vector<std::unique_ptr<MediaSession>>;

class MediaSessionManager
{
public:
    virtual ~MediaSessionManager() = default;
    // The current sessions in the system's order; nullopt when the system's session list cannot be had.
    virtual std::optional<MediaSessionList> sessions(Deadline deadline = soon()) = 0;
};

std::shared_ptr<MediaSessionManager> createMediaSessionManager();

} // namespace platform
