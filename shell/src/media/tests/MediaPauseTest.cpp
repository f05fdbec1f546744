/*
 * Tests pausing and resuming other programs' media against fake sessions. The fixture applies
 * wishes directly on the test thread through wish(), or through its worker for the asynchronous
 * cases. Each fake counts its pauses and plays and has a status a test may change between wishes
 * to act as the user. A last test bounds the time that players which never answer may cost.
 */
#include "media/MediaPause.h"
#include "platform/fakes/FakeMediaSessions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace std::chrono_literals;
using media::MediaPause;
using platform::FakeMediaSessionManager;
using platform::PlaybackStatus;

namespace
{

// Members are built in order: manager, then the record holding it, then the worker using the
// record.
class MediaPauseTest : public ::testing::Test
{
protected:
    void wish(bool paused)
    {
        // Setting the wish and applying it on this thread means each wish is fully applied before
        // the next line runs.
        record->pauseWanted.exchange(paused);
        media::applyMediaPause(*record);
    }

    // Waits, bounded, until the worker has applied every wish.
    bool workerDone()
    {
        // 500 rounds of 10 ms bound the wait to about 5 s.
        for (int i = 0; i < 500 && !worker.idle(); ++i)
            std::this_thread::sleep_for(10ms);
        return worker.idle();
    }

    std::shared_ptr<FakeMediaSessionManager> manager = std::make_shared<FakeMediaSessionManager>();
    std::shared_ptr<MediaPause> record = std::make_shared<MediaPause>(manager);
    // Declared last, so it is destroyed first and its thread is joined before the record and
    // manager go.
    media::MediaPauseWorker worker { record };
};

TEST_F(MediaPauseTest, OnlyPlayingMediaIsPausedAndLaterResumed)
{
    auto music = manager->add("music");
    auto video = manager->add("video", PlaybackStatus::Paused);
    auto stopped = manager->add("radio", PlaybackStatus::Stopped);

    wish(true);
    EXPECT_EQ(music->status, PlaybackStatus::Paused);
    // The video is already paused and the radio is stopped, so neither is asked to pause, kept in
    // the list or played later.
    EXPECT_EQ(video->pauses, 0);
    EXPECT_EQ(stopped->pauses, 0);

    wish(false);
    EXPECT_EQ(music->status, PlaybackStatus::Playing);
    EXPECT_EQ(video->status, PlaybackStatus::Paused);
    EXPECT_EQ(video->plays, 0);
    EXPECT_EQ(stopped->plays, 0);
    // After a resume the record is absent again, not an empty list.
    EXPECT_FALSE(record->sessions.has_value());
}

TEST_F(MediaPauseTest, OwnPlayersAreNeverTouched)
{
    auto own = manager->add("engine");
    // Marked as this program's own, the session is skipped before its status is even read.
    own->ours = true;
    wish(true);
    wish(false);
    EXPECT_EQ(own->pauses, 0);
    EXPECT_EQ(own->plays, 0);
}

TEST_F(MediaPauseTest, RefusedPauseIsNotResumedLater)
{
    auto stubborn = manager->add("stubborn");
    stubborn->refusesPause = true;
    auto music = manager->add("music");
    wish(true);
    // The refused pause leaves the stubborn session out of the list, so its later pause by the
    // user is not undone.
    EXPECT_EQ(record->sessions->size(), 1u);
    stubborn->status = PlaybackStatus::Paused; // the user pauses it during the call
    wish(false);
    EXPECT_EQ(stubborn->plays, 0);
    EXPECT_EQ(music->plays, 1);
}

TEST_F(MediaPauseTest, WhatTheUserDidDuringTheCallDecidesTheResume)
{
    auto resumedByUser = manager->add("resumed");
    auto stoppedByUser = manager->add("stopped");
    auto closed = manager->add("closed");
    auto untouched = manager->add("untouched");
    wish(true);
    // Only sessions that still read Paused are played; the others keep what the user did.
    resumedByUser->status = PlaybackStatus::Playing;
    stoppedByUser->status = PlaybackStatus::Stopped;
    closed->closed = true;
    wish(false);
    EXPECT_EQ(resumedByUser->plays, 0);
    EXPECT_EQ(stoppedByUser->plays, 0);
    EXPECT_EQ(closed->plays, 0);
    EXPECT_EQ(untouched->plays, 1);
    EXPECT_EQ(untouched->status, PlaybackStatus::Playing);
}

TEST_F(MediaPauseTest, RepeatedWishesChangeNothing)
{
    auto music = manager->add("music");
    // Nothing is recorded as paused, so a false wish does nothing.
    wish(false); // nothing paused: nothing happens
    EXPECT_EQ(music->plays, 0);
    wish(true);
    // Already in the paused state, the next true wish does not list sessions again, so this one is
    // never paused or played.
    auto late = manager->add("started during the call");
    wish(true); // already in the paused state
    EXPECT_EQ(late->pauses, 0);
    EXPECT_EQ(music->pauses, 1);
    wish(false);
    EXPECT_EQ(music->plays, 1);
    EXPECT_EQ(late->plays, 0);
}

TEST_F(MediaPauseTest, UnavailableSessionListEntersThePausedStateWithNothing)
{
    // The list is unavailable, yet the record still enters the paused state, with an empty list.
    manager->setUnavailable(true);
    wish(true);
    ASSERT_TRUE(record->sessions.has_value());
    EXPECT_TRUE(record->sessions->empty());
    manager->setUnavailable(false);
    auto music = manager->add("music");
    wish(true); // still paused (with nothing): pauses nothing
    EXPECT_EQ(music->pauses, 0);
    wish(false);
    EXPECT_FALSE(record->sessions.has_value());
    EXPECT_EQ(music->plays, 0);
}

TEST_F(MediaPauseTest, QuickTrueThenFalseLeavesNothingPausedWhicheverWorkerRunsFirst)
{
    // Whichever wish the worker reads first, the last round reads false and resumes.
    for (int round = 0; round < 50; ++round) {
        auto music = manager->add("music " + std::to_string(round));
        worker.request(true);
        worker.request(false);
        ASSERT_TRUE(workerDone());
        EXPECT_EQ(music->status, PlaybackStatus::Playing) << "round " << round;
        EXPECT_FALSE(record->sessions.has_value());
        // Closing this round's session keeps it out of later rounds.
        music->closed = true;
    }
}

TEST_F(MediaPauseTest, ExitWaitsForARunningPauseAndResumesIt)
{
    // Hold the worker inside its pause request until the exit path is waiting for the lock.
    std::mutex gate;
    std::condition_variable changed;
    bool inside = false, release = false;
    // The hook blocks the worker mid-pause, with record.lock held, until it is released or 5 s
    // pass.
    manager->setRequestHook([&] {
        std::unique_lock guard(gate);
        inside = true;
        changed.notify_all();
        changed.wait_for(guard, 5s, [&] { return release; });
    });
    auto music = manager->add("music");
    worker.request(true);
    {
        std::unique_lock guard(gate);
        ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return inside; }));
    }

    // Releases the worker after 100 ms, by which time resumeNow should be waiting for the lock.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        std::lock_guard guard(gate);
        release = true;
        changed.notify_all();
    });
    // What the exit path does on the main thread.
    worker.resumeNow();
    releaser.join();

    EXPECT_EQ(music->pauses, 1);
    EXPECT_EQ(music->plays, 1);
    EXPECT_EQ(music->status, PlaybackStatus::Playing);
    EXPECT_FALSE(record->sessions.has_value());
    EXPECT_TRUE(workerDone());
}

TEST(MediaPauseLimit, PlayersThatNeverAnswerCostOneLimitForAWholePauseAndResume)
{
    auto manager = std::make_shared<FakeMediaSessionManager>();
    // Eight hung players are asked side by side under a 300 ms limit; 800 ms allows about one
    // limit per direction plus scheduling, far below eight.
    for (int i = 0; i < 8; ++i)
        manager->add("hung " + std::to_string(i))->hangs = true;
    auto music = manager->add("music");
    MediaPause record(manager, 300ms);

    for (const bool paused : { true, false }) {
        const auto start = std::chrono::steady_clock::now();
        record.pauseWanted.exchange(paused);
        media::applyMediaPause(record);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, 800ms) << (paused ? "pause" : "resume");
        EXPECT_EQ(music->status, paused ? PlaybackStatus::Paused : PlaybackStatus::Playing);
    }
}

} // namespace
