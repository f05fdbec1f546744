#pragma once

#include "platform/MediaSessions.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// A player whose state the test drives; the session objects handed out refer to it by shared pointer, like the
// system's session objects refer to a live player.
struct FakePlayer {
    explicit FakePlayer(std::string name, PlaybackStatus status = PlaybackStatus::Playing)
        : name(std::move(name))
        , status(status)
    {
    }

    const std::string name;
    std::atomic<PlaybackStatus> status;
    std::atomic<bool> ours { false };
    std::atomic<bool> closed { false }; // every call on it fails
    std::atomic<bool> refusesPause { false };
    std::atomic<bool> hangs { false }; // answers nothing: every call waits for its deadline and fails
    std::atomic<int> pauses { 0 };
    std::atomic<int> plays { 0 };
};

class FakeMediaSessionManager : public MediaSessionManager
{
public:
    std::shared_ptr<FakePlayer> add(std::string name, PlaybackStatus status = PlaybackStatus::Playing);
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    // Called inside every pause and play request before it takes effect (to hold a request up in a test).
    void setRequestHook(std::function<void()> hook);

    std::optional<MediaSessionList> sessions(Deadline deadline = soon()) override;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<FakePlayer>> m_players;
    std::function<void()> m_hook;
    std::atomic<bool> m_unavailable { false };
};

} // namespace platform
