#include "media/MediaPause.h"

#include <future>
#include <vector>

namespace media
{

using platform::Deadline;
using platform::MediaSession;
using platform::MediaSessionList;
using platform::PlaybackStatus;

namespace
{

// Pauses one session if it is another program's and playing; whether it did.
bool pauseIfPlaying(MediaSession &session, Deadline deadline)
{
    if (session.belongsToThisProgram(deadline))
        return false;
    if (session.playbackStatus(deadline) != PlaybackStatus::Playing)
        return false; // already paused, stopped, or not answering: never touched, so never resumed either
    return session.tryPause(deadline);
}

// Resumes one session we paused, unless the user resumed, stopped or closed it meanwhile.
void resumeIfStillPaused(MediaSession &session, Deadline deadline)
{
    if (session.playbackStatus(deadline) == PlaybackStatus::Paused)
        session.tryPlay(deadline);
}

// Runs `step` for every session side by side and waits for all; each call stops at the deadline.
template <class Step> std::vector<bool> forEachAtOnce(const MediaSessionList &sessions, Step step)
{
    std::vector<std::future<bool>> running;
    running.reserve(sessions.size());
    for (const std::unique_ptr<MediaSession> &session : sessions)
        running.push_back(std::async(std::launch::async, [&session, &step] { return step(*session); }));
    std::vector<bool> results;
    for (std::future<bool> &result : running)
        results.push_back(result.get());
    return results;
}

MediaSessionList pauseStep(platform::MediaSessionManager &manager, Deadline deadline)
{
    std::optional<MediaSessionList> listed = manager.sessions(deadline);
    if (!listed)
        return {}; // nothing can be paused; the paused state is still entered
    const std::vector<bool> paused
        = forEachAtOnce(*listed, [deadline](MediaSession &session) { return pauseIfPlaying(session, deadline); });
    MediaSessionList result;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        if (paused[i])
            result.push_back(std::move((*listed)[i])); // in the system's order; the others are released here
    }
    return result;
}

} // namespace

void applyMediaPause(MediaPause &record)
{
    std::lock_guard guard(record.lock);
    const Deadline deadline = std::chrono::steady_clock::now() + record.applyLimit;
    if (record.pauseWanted.load()) {
        if (!record.sessions)
            record.sessions = pauseStep(*record.manager, deadline);
    } else if (record.sessions) {
        const MediaSessionList paused = std::move(*record.sessions);
        record.sessions.reset();
        forEachAtOnce(paused, [deadline](MediaSession &session) {
            resumeIfStillPaused(session, deadline);
            return true;
        });
    }
}

MediaPauseWorker::MediaPauseWorker(std::shared_ptr<MediaPause> record)
    : m_record(std::move(record))
    , m_thread([this] { run(); })
{
}

MediaPauseWorker::~MediaPauseWorker()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void MediaPauseWorker::request(bool paused)
{
    m_record->pauseWanted.exchange(paused);
    {
        std::lock_guard guard(m_mutex);
        m_pending = true;
    }
    m_wake.notify_one();
}

void MediaPauseWorker::resumeNow()
{
    m_record->pauseWanted.exchange(false);
    applyMediaPause(*m_record);
}

bool MediaPauseWorker::idle()
{
    std::lock_guard guard(m_mutex);
    return !m_pending && !m_applying;
}

void MediaPauseWorker::run()
{
    std::unique_lock guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [this] { return m_pending || m_stopping; });
        if (m_stopping)
            return;
        m_pending = false;
        m_applying = true;
        // Wishes that arrive meanwhile set m_pending again; the next round applies the latest of them.
        guard.unlock();
        applyMediaPause(*m_record);
        guard.lock();
        m_applying = false;
    }
}

} // namespace media
