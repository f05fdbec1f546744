/*
 * Checks Responder, a copyable handle that writes one reply for a call id to a sink. The first
 * resolve or reject from any copy wins, and later answers are dropped. Once every copy is gone
 * without an answer, the Responder sends a rejection.
 */
#include "runtime/bridge/Responder.h"

#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

struct Replies {
    // The sink may be called from several threads, so appends are serialized.
    std::mutex mutex;
    QStringList texts;

    shell::Responder::Sink sink()
    {
        return [this](const QString &reply) {
            std::lock_guard lock(mutex);
            texts.append(reply);
        };
    }
};

TEST(Responder, TheFirstAnswerWinsAcrossCopies)
{
    Replies replies;
    {
        const shell::Responder responder(1, replies.sink());
        const shell::Responder copy = responder;
        copy.resolve(true);
        responder.reject("late");
        copy.resolve(false);
        // The copy answered first, and the original still sees the call as answered.
        EXPECT_TRUE(responder.answered());
    }
    // The inner block ends the responders before this check, so a drop-time rejection would appear
    // here as a second reply.
    EXPECT_EQ(replies.texts, QStringList { R"({"id":1,"ok":true,"result":true})" });
}

TEST(Responder, ACallDroppedUnansweredIsRejected)
{
    Replies replies;
    {
        const shell::Responder responder(2, replies.sink());
        const shell::Responder copy = responder;
    }
    EXPECT_EQ(replies.texts, QStringList { R"({"error":"command ended without an answer","id":2,"ok":false})" });
}

TEST(Responder, RacingThreadsAnswerOnce)
{
    Replies replies;
    {
        const shell::Responder responder(3, replies.sink());
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([responder, i] { responder.resolve(i); });
        for (auto &thread : threads)
            thread.join();
    }
    EXPECT_EQ(replies.texts.size(), 1);
}

} // namespace
