#include "platform/fakes/FakeMediaSessions.h"

namespace platform
{

namespace
{

class FakeSession : public MediaSession
{
public:
    FakeSession(std::shared_ptr<FakePlayer> player, std::function<void()> hook)
        : m_player(std::move(player))
        , m_hook(std::move(hook))
    {
    }

    bool belongsToThisProgram() override { return m_player->ours; }

    std::optional<PlaybackStatus> playbackStatus() override
    {
        if (m_player->closed)
            return std::nullopt;
        return m_player->status.load();
    }

    bool tryPause() override
    {
        if (m_hook)
            m_hook();
        if (m_player->closed || m_player->refusesPause)
            return false;
        ++m_player->pauses;
        m_player->status = PlaybackStatus::Paused;
        return true;
    }

    bool tryPlay() override
    {
        if (m_hook)
            m_hook();
        if (m_player->closed)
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

std::optional<MediaSessionList> FakeMediaSessionManager::sessions()
{
    if (m_unavailable)
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    MediaSessionList sessions;
    for (const auto &player : m_players) {
        if (!player->closed)
            sessions.push_back(std::make_unique<FakeSession>(player, m_hook));
    }
    return sessions;
}

} // namespace platform
