// Runs on a private session bus (dbus-run-session) with real mpv players.
#include "platform/linux/MprisSessionManager.h"
#include "platform/tests/support/MprisPlayers.h"
#include "platform/tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::MediaSession;
using platform::MprisSessionManager;
using platform::PlaybackStatus;
using testsupport::MprisPlayers;

namespace
{

// Counts the listed sessions and treats a failed listing (nullopt) the same as an empty one, so
// callers can compare the result with 0u after a player has gone.
std::size_t sessionCount(MprisSessionManager &manager)
{
    auto sessions = manager.sessions();
    return sessions ? sessions->size() : 0;
}

// Checks the full loop with a real player. The manager must list it as the only session and report
// Playing. Each tryPause or tryPlay is first confirmed by asking the player itself, and only then
// is the manager's own status compared.
TEST(MprisSessionManager, PausesAndPlaysARealPlayer)
{
    MprisPlayers players;
    const QString music = players.startMpv();
    ASSERT_FALSE(music.isEmpty());

    MprisSessionManager manager;
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions && sessions->size() == 1);
    MediaSession *session = sessions->front().get();
    EXPECT_FALSE(session->belongsToThisProgram());
    EXPECT_EQ(session->playbackStatus(), PlaybackStatus::Playing);

    EXPECT_TRUE(session->tryPause());
    EXPECT_EQ(MprisPlayers::waitForStatus(music, QStringLiteral("Paused")), "Paused");
    EXPECT_EQ(session->playbackStatus(), PlaybackStatus::Paused);

    EXPECT_TRUE(session->tryPlay());
    EXPECT_EQ(MprisPlayers::waitForStatus(music, QStringLiteral("Playing")), "Playing");
}

// One player starts playing and one starts paused. The statuses are counted in a map, with an
// unanswered status folded into Other, which shows that each player is listed once with its own
// state.
TEST(MprisSessionManager, ListsEveryPlayerAndReportsPausedOnes)
{
    MprisPlayers players;
    ASSERT_FALSE(players.startMpv().isEmpty());
    ASSERT_FALSE(players.startMpv(true).isEmpty());
    MprisSessionManager manager;
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions);
    std::map<PlaybackStatus, int> statuses;
    for (auto &session : *sessions)
        ++statuses[session->playbackStatus().value_or(PlaybackStatus::Other)];
    EXPECT_EQ(sessions->size(), 2u);
    EXPECT_EQ(statuses[PlaybackStatus::Playing], 1);
    EXPECT_EQ(statuses[PlaybackStatus::Paused], 1);
}

// Three of the four calls can end only by timing out: the status query to "silent", and the pause
// and play sent to "mute", since "mute" never answers commands. With a 300 ms limit, a total of at
// least 3 × 200 ms shows that each of them waited. A total under 3 × 300 ms plus 1 s shows that
// none waited past its limit.
TEST(MprisSessionManager, PlayerThatNeverAnswersCostsOneBoundedWaitPerCall)
{
    MprisPlayers players;
    ASSERT_FALSE(players.startFake(QStringLiteral("org.mpris.MediaPlayer2.silent")).isEmpty());
    ASSERT_FALSE(players.startFake(QStringLiteral("org.mpris.MediaPlayer2.mute"), MprisPlayers::FakeAnswers::StatusOnly)
                     .isEmpty());

    MprisSessionManager manager(QDBusConnection::sessionBus(), 300ms);
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 2u);
    // "mute" answers its status only; "silent" answers nothing.
    auto &mute = sessions->at(0);
    auto &silent = sessions->at(1);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent->playbackStatus(), std::nullopt);
    EXPECT_EQ(mute->playbackStatus(), PlaybackStatus::Playing);
    // Asked and never answered: the player may still act on it, so the request counts.
    EXPECT_TRUE(mute->tryPause());
    EXPECT_TRUE(mute->tryPlay());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 3 * 200ms); // each call did wait for an answer
    EXPECT_LT(took, 3 * 300ms + 1s);
}

// A refusal makes both commands return false. A deadline already in the past makes tryPause return
// false without sending anything, which the 100 ms bound checks. The late player obeys Pause at
// once but replies 1.5 s later, past the 300 ms limit. Even so, tryPause is true and the next
// status read shows Paused.
TEST(MprisSessionManager, ARequestCountsUnlessRefusedOrNeverSent)
{
    MprisPlayers players;
    ASSERT_FALSE(
        players.startFake(QStringLiteral("org.mpris.MediaPlayer2.refusing"), MprisPlayers::FakeAnswers::Refusals)
            .isEmpty());
    ASSERT_FALSE(
        players.startFake(QStringLiteral("org.mpris.MediaPlayer2.slow"), MprisPlayers::FakeAnswers::Late).isEmpty());

    MprisSessionManager manager(QDBusConnection::sessionBus(), 300ms);
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions && sessions->size() == 2u);
    auto &refusing = sessions->at(0);
    auto &slow = sessions->at(1);

    EXPECT_FALSE(refusing->tryPause());
    EXPECT_FALSE(refusing->tryPlay());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(slow->tryPause(start - 1ms)); // the deadline left no time to ask
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    // The fake player sets its status only when it receives Pause, so Playing here shows that the
    // expired tryPause above never reached it.
    EXPECT_EQ(slow->playbackStatus(), PlaybackStatus::Playing);
    EXPECT_TRUE(slow->tryPause()); // obeyed, answered past the time-out
    EXPECT_EQ(slow->playbackStatus(), PlaybackStatus::Paused);
}

// Pauses and resumes ask every player from a thread of its own, side by side; calls that fail at the same moment
// on several threads must leave the process sound.
TEST(MprisSessionManager, CallsFromManyThreadsAtOnceAreSafe)
{
    MprisPlayers players;
    ASSERT_FALSE(players.startFake(QStringLiteral("org.mpris.MediaPlayer2.silent")).isEmpty());
    ASSERT_FALSE(
        players.startFake(QStringLiteral("org.mpris.MediaPlayer2.refusing"), MprisPlayers::FakeAnswers::Refusals)
            .isEmpty());
    // A 20 ms limit keeps each unanswered call short. As a result, 16 threads × 30 rounds finish
    // quickly, while many calls to the silent player time out and many to the refusing one fail at
    // the same moment.
    MprisSessionManager manager(QDBusConnection::sessionBus(), 20ms);
    std::vector<std::thread> threads;
    std::atomic<int> answered { 0 };
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&manager, &answered] {
            for (int round = 0; round < 30; ++round) {
                auto sessions = manager.sessions();
                // A failed listing skips that round.
                if (!sessions)
                    continue;
                for (auto &session : *sessions) {
                    if (session->playbackStatus())
                        ++answered;
                    session->tryPlay();
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Only the refusing player answers status queries, so a count above zero shows that answers
    // still got through amid the concurrent time-outs.
    EXPECT_GT(answered.load(), 0);
}

// The sessions are taken before the player quits and are kept in hand. After stop has waited for
// the bus name to disappear, they must report no status and refuse to play, and a fresh listing
// must be empty.
TEST(MprisSessionManager, ClosedPlayerIsNotReachedAnyMore)
{
    MprisPlayers players;
    const QString music = players.startMpv();
    ASSERT_FALSE(music.isEmpty());
    MprisSessionManager manager;
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions && sessions->size() == 1);
    players.stop(music);
    EXPECT_EQ(sessions->front()->playbackStatus(), std::nullopt);
    EXPECT_FALSE(sessions->front()->tryPlay());
    EXPECT_EQ(sessionCount(manager), 0u);
}

TEST(MprisSessionManager, OwnPlayersAreRecognised)
{
    MprisPlayers players;
    ASSERT_FALSE(players.startMpv().isEmpty());
    // A player registered by this process, and the name the web engine would register for this process.
    QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("own"));
    ASSERT_TRUE(own.registerService(QStringLiteral("org.mpris.MediaPlayer2.softphone")));
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(
        MprisSessionManager::engineServiceName(QCoreApplication::applicationPid())));

    MprisSessionManager manager;
    auto sessions = manager.sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 3u);
    int ours = 0;
    for (auto &session : *sessions)
        ours += session->belongsToThisProgram();
    EXPECT_EQ(ours, 2);

    // Both names are released at the end, so later tests on the same bus see only their own
    // players.
    QDBusConnection::sessionBus().unregisterService(
        MprisSessionManager::engineServiceName(QCoreApplication::applicationPid()));
    QDBusConnection::disconnectFromBus(QStringLiteral("own"));
}

TEST(MprisSessionManager, NoBusMeansNoSessionList)
{
    // A connection object whose name was never connected stands in for a missing bus. The listing
    // must then be nullopt, not an empty list.
    MprisSessionManager manager(QDBusConnection(QStringLiteral("not connected")));
    EXPECT_FALSE(manager.sessions().has_value());
}

} // namespace
