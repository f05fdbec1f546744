#include "media/MediaPause.h"

#include <thread>

namespace media
{

using platform::MediaSession;
using platform::MediaSessionList;
using platform::PlaybackStatus;

std::unique_ptr<MediaSession> nextPausedSession(SessionWalk &walk)
{
    while (walk.next < walk.sessions.size()) {
        std::unique_ptr<MediaSession> session = std::move(walk.sessions[walk.next++]);
        if (session->belongsToThisProgram())
            continue;
        if (session->playbackStatus() != PlaybackStatus::Playing)
            continue; // already paused, stopped, or not answering: never touched, so never resumed either
        if (session->tryPause())
            return session;
    }
    return nullptr;
}

namespace
{

MediaSessionList pauseStep(platform::MediaSessionManager &manager)
{
    std::optional<MediaSessionList> listed = manager.sessions();
    if (!listed)
        return {}; // nothing can be paused; the paused state is still entered
    SessionWalk walk { std::move(*listed) };
    MediaSessionList paused;
    while (std::unique_ptr<MediaSession> session = nextPausedSession(walk))
        paused.push_back(std::move(session));
    return paused;
}

void resume(MediaSessionList paused)
{
    for (const std::unique_ptr<MediaSession> &session : paused) {
        // One the user resumed, stopped or closed meanwhile is left alone.
        if (session->playbackStatus() == PlaybackStatus::Paused)
            session->tryPlay();
    }
}

} // namespace

void applyMediaPause(MediaPause &record)
{
    std::lock_guard guard(record.lock);
    if (record.pauseWanted.load()) {
        if (!record.sessions)
            record.sessions = pauseStep(*record.manager);
    } else if (record.sessions) {
        MediaSessionList paused = std::move(*record.sessions);
        record.sessions.reset();
        resume(std::move(paused));
    }
}

void mediaPauseWorker(std::shared_ptr<MediaPause> share)
{
    applyMediaPause(*share);
}

void requestMediaPause(const std::shared_ptr<MediaPause> &record, bool paused)
{
    record->pauseWanted.exchange(paused);
    std::thread(mediaPauseWorker, record).detach();
}

} // namespace media
