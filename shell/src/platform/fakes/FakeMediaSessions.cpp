/*
 * The fake manager hands out a fresh session for each open player on every sessions() call. Each
 * session holds its player by shared pointer, so flags a test sets later (closed, hangs,
 * refusesPause) also reach sessions already handed out. Every request first goes through hung(),
 * so a hanging player blocks the calling thread until that caller's deadline. The hook is copied
 * into each session when it is made, so setRequestHook affects only later lists.
 */
#include "platform/fakes/FakeMediaSessions.h"

#include <thread>

namespace platform
{

namespace
{

// A player that never answers holds the caller until its deadline.
bool hung(const FakePlayer &player, Deadline deadline)
{
    // A player that does not hang returns at once, without waiting.
    if (!player.hangs)
        return false;
    std::this_thread::sleep_until(deadline);
    return true;
}

class FakeSession : public MediaSession
{
public:
    FakeSession(std::shared_ptr<FakePlayer> player, std::function<void()> hook)
        : m_player(std::move(player))
        , m_hook(std::move(hook))
    {
    }

    // A hanging player waits out the deadline and is then never reported as ours.
    bool belongsToThisProgram(Deadline deadline) override { return !hung(*m_player, deadline) && m_player->ours; }

    std::optional<PlaybackStatus> playbackStatus(Deadline deadline) override
    {
        if (hung(*m_player, deadline) || m_player->closed)
            return std::nullopt;
        return m_player->status.load();
    }

    bool tryPause(Deadline deadline) override
    {
        // The hook runs before any check, even for a closed or hanging player, so a test can hold
        // up a request that will fail.
        if (m_hook)
            m_hook();
        if (hung(*m_player, deadline) || m_player->closed || m_player->refusesPause)
            return false;
        // Counted only on success; pausing an already paused player still counts.
        ++m_player->pauses;
        m_player->status = PlaybackStatus::Paused;
        return true;
    }

    bool tryPlay(Deadline deadline) override
    {
        if (m_hook)
            m_hook();
        if (hung(*m_player, deadline) || m_player->closed)
            return false;
        ++m_player->plays;
        m_player->status = PlaybackStatus::Playing;
        return true;
    }

private:
    std::shared_ptr<FakePlayer> m_player;
    std::function<void()> m_hook;
};

} // namespace

std::shared_ptr<FakePlayer> FakeMediaSessionManager::add(std::string name, PlaybackStatus status)
{
    auto player = std::make_shared<FakePlayer>(std::move(name), status);
    std::lock_guard guard(m_mutex);
    m_players.push_back(player);
    return player;
}

void FakeMediaSessionManager::setRequestHook(std::function<void()> hook)
{
    std::lock_guard guard(m_mutex);
    m_hook = std::move(hook);
}

std::optional<MediaSessionList> FakeMediaSessionManager::sessions(Deadline)
{
    if (m_unavailable)
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    MediaSessionList sessions;
    for (const auto &player : m_players) {
        // A player closed after a list was made keeps its session there, and calls on it then
        // fail.
        if (!player->closed)
            sessions.push_back(std::make_unique<FakeSession>(player, m_hook));
    }
    return sessions;
}

} // namespace platform
