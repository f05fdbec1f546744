#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace platform
{

enum class PlaybackStatus { Playing, Paused, Stopped, Other };

// Another program's media session as the system lists it. Every call blocks for a bounded time and may be made
// from any thread (one thread at a time per session).
class MediaSession
{
public:
    virtual ~MediaSession() = default;
    // True for sessions of this program itself (its web engine's player), which are never touched.
    virtual bool belongsToThisProgram() = 0;
    // nullopt when the status cannot be read (the player is gone or does not answer in time).
    virtual std::optional<PlaybackStatus> playbackStatus() = 0;
    // Whether the player accepted the request in time.
    virtual bool tryPause() = 0;
    virtual bool tryPlay() = 0;
};

using MediaSessionList = std::vector<std::unique_ptr<MediaSession>>;

class MediaSessionManager
{
public:
    virtual ~MediaSessionManager() = default;
    // The current sessions in the system's order; nullopt when the system's session list cannot be had.
    virtual std::optional<MediaSessionList> sessions() = 0;
};

std::shared_ptr<MediaSessionManager> createMediaSessionManager();

} // namespace platform
