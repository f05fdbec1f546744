// Pausing other programs' media end to end on a private session bus (dbus-run-session): real mpv players checked
// with playerctl, and fake players that never answer.
#include "media/MediaPause.h"
#include "platform/tests/support/MprisPlayers.h"
#include "platform/tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using media::MediaPause;
using testsupport::MprisPlayers;

namespace
{

bool workerDone(media::MediaPauseWorker &worker, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!worker.idle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return worker.idle();
}

TEST(MediaPauseMpris, PausesPlayingPlayersResumesThemAndNeverWaitsOnSilentOnes)
{
    MprisPlayers players;
    const QString music = players.startMpv();
    const QString video = players.startMpv(true);
    ASSERT_FALSE(players.startFake(QStringLiteral("org.mpris.MediaPlayer2.hung")).isEmpty());
    ASSERT_FALSE(players.startFake(QStringLiteral("org.mpris.MediaPlayer2.deaf"), MprisPlayers::FakeAnswers::StatusOnly)
                     .isEmpty());
    ASSERT_FALSE(music.isEmpty());
    ASSERT_FALSE(video.isEmpty());

    auto record = std::make_shared<MediaPause>(platform::createMediaSessionManager());
    media::MediaPauseWorker worker(record);
    const auto start = std::chrono::steady_clock::now();
    worker.request(true);
    // The request returns at once; the work happens on the worker thread.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    ASSERT_TRUE(workerDone(worker, 10s));
    EXPECT_EQ(MprisPlayers::status(music), "Paused");
    EXPECT_EQ(MprisPlayers::status(video), "Paused");
    ASSERT_TRUE(record->sessions.has_value());
    // The music, and the deaf player: asked to pause, it never answered, so it may have paused. At the end it
    // still reads "Playing" and is sent nothing.
    EXPECT_EQ(record->sessions->size(), 2u);

    worker.request(false);
    ASSERT_TRUE(workerDone(worker, 10s));
    EXPECT_EQ(MprisPlayers::waitForStatus(music, QStringLiteral("Playing")), "Playing");
    EXPECT_EQ(MprisPlayers::status(video), "Paused");
}

// A busy machine: the player pauses at once, but its answer comes after the whole pause's limit. It was paused by
// us all the same, so it is resumed at the end.
TEST(MediaPauseMpris, APlayerThatAnswersLateIsStillResumed)
{
    MprisPlayers players;
    const QString slow
        = players.startFake(QStringLiteral("org.mpris.MediaPlayer2.slow"), MprisPlayers::FakeAnswers::Late);
    ASSERT_FALSE(slow.isEmpty());
    auto manager = platform::createMediaSessionManager();
    const auto slowStatus = [&manager] {
        auto sessions = manager->sessions();
        return sessions && sessions->size() == 1 ? sessions->front()->playbackStatus() : std::nullopt;
    };

    auto record = std::make_shared<MediaPause>(manager);
    media::MediaPauseWorker worker(record);
    worker.request(true);
    ASSERT_TRUE(workerDone(worker, 10s));
    ASSERT_EQ(slowStatus(), platform::PlaybackStatus::Paused);

    worker.request(false);
    ASSERT_TRUE(workerDone(worker, 10s));
    EXPECT_EQ(slowStatus(), platform::PlaybackStatus::Playing);
}

TEST(MediaPauseMpris, ExitPathResumesWhatWasPausedAndLeavesWhatTheUserResumed)
{
    MprisPlayers players;
    const QString first = players.startMpv();
    const QString second = players.startMpv();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());

    auto record = std::make_shared<MediaPause>(platform::createMediaSessionManager());
    media::MediaPauseWorker worker(record);
    worker.request(true);
    ASSERT_TRUE(workerDone(worker, 10s));
    ASSERT_EQ(MprisPlayers::status(first), "Paused");
    ASSERT_EQ(MprisPlayers::status(second), "Paused");

    // The user resumes one and then stops it during the call; at the end it must stay stopped.
    ASSERT_TRUE(MprisPlayers::control(second, QStringLiteral("stop")));
    ASSERT_EQ(MprisPlayers::waitForStatus(second, QStringLiteral("Stopped")), "Stopped");

    // The exit path: the wish set to false and applied on this thread.
    worker.resumeNow();
    EXPECT_EQ(MprisPlayers::waitForStatus(first, QStringLiteral("Playing")), "Playing");
    EXPECT_EQ(MprisPlayers::status(second), "Stopped");
}

TEST(MediaPauseMpris, QuickTrueThenFalseLeavesNothingPaused)
{
    MprisPlayers players;
    const QString music = players.startMpv();
    ASSERT_FALSE(music.isEmpty());
    auto record = std::make_shared<MediaPause>(platform::createMediaSessionManager());
    media::MediaPauseWorker worker(record);
    for (int round = 0; round < 5; ++round) {
        worker.request(true);
        worker.request(false);
        ASSERT_TRUE(workerDone(worker, 10s));
        EXPECT_EQ(MprisPlayers::waitForStatus(music, QStringLiteral("Playing"), 2000), "Playing") << round;
    }
}

} // namespace
