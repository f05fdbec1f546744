/*
 * Checks the bridge message layer. parseBridgeRequest turns page text into either a BridgeRequest,
 * holding an id, a command name and an args object, or a BridgeMessageError. The error keeps the
 * request's id whenever that id could be read. okReply, errorReply and eventMessage render
 * outgoing text as compact JSON. The expected strings list keys alphabetically, so these
 * whole-string comparisons depend on that key order.
 */
#include "runtime/bridge/BridgeMessage.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace
{

TEST(BridgeMessage, ParsesARequest)
{
    const auto parsed = shell::parseBridgeRequest(R"({"id": 7, "cmd": "pause_media", "args": {"paused": true}})");
    ASSERT_TRUE(std::holds_alternative<shell::BridgeRequest>(parsed));
    const auto &request = std::get<shell::BridgeRequest>(parsed);
    EXPECT_EQ(request.id, 7);
    EXPECT_EQ(request.command, "pause_media");
    // The args object is kept as parsed, so a JSON boolean stays a boolean here.
    EXPECT_EQ(request.args.value("paused"), QJsonValue(true));
}

// An absent args key and an explicit null must both end as an empty object, not as a refusal.
TEST(BridgeMessage, MissingArgsReadAsAnEmptyObject)
{
    for (const char *message :
        { R"({"id": 1, "cmd": "show_main"})", R"({"id": 1, "cmd": "show_main", "args": null})" }) {
        const auto parsed = shell::parseBridgeRequest(message);
        ASSERT_TRUE(std::holds_alternative<shell::BridgeRequest>(parsed)) << message;
        EXPECT_TRUE(std::get<shell::BridgeRequest>(parsed).args.isEmpty());
    }
}

// The cases show the checks in order: JSON object first, then a numeric id, then a string command,
// then an object for args. The first failing check gives the error, and every check after the id
// can still report that id.
TEST(BridgeMessage, RefusedMessagesKeepTheirIdWhenTheyHaveOne)
{
    const struct {
        const char *message;
        // The id is compared as a double because JSON numbers are doubles. A string "3" is not
        // taken as an id.
        std::optional<double> id;
        const char *error;
    } cases[] = {
        { "not json", std::nullopt, "bridge message is not a JSON object" },
        { "[1, 2]", std::nullopt, "bridge message is not a JSON object" },
        { R"({"cmd": "x"})", std::nullopt, "bridge message has no numeric id" },
        { R"({"id": "3", "cmd": "x"})", std::nullopt, "bridge message has no numeric id" },
        { R"({"id": 3})", 3, "bridge message has no command name" },
        { R"({"id": 3, "cmd": 5})", 3, "bridge message has no command name" },
        { R"({"id": 4, "cmd": "can_reach", "args": [1]})", 4, "arguments of command can_reach are not a JSON object" },
    };
    for (const auto &c : cases) {
        const auto parsed = shell::parseBridgeRequest(c.message);
        ASSERT_TRUE(std::holds_alternative<shell::BridgeMessageError>(parsed)) << c.message;
        const auto &refused = std::get<shell::BridgeMessageError>(parsed);
        EXPECT_EQ(refused.id, c.id) << c.message;
        EXPECT_EQ(refused.error, c.error) << c.message;
    }
}

TEST(BridgeMessage, FormatsRepliesAndEvents)
{
    // A null result is still written out as "result":null rather than being left out.
    EXPECT_EQ(shell::okReply(3, QJsonValue::Null), R"({"id":3,"ok":true,"result":null})");
    EXPECT_EQ(shell::okReply(4, QJsonValue("0.1.10")), R"({"id":4,"ok":true,"result":"0.1.10"})");
    // An error reply carries error, id and ok but no result key.
    EXPECT_EQ(shell::errorReply(5, "Command x not found"), R"({"error":"Command x not found","id":5,"ok":false})");
    // Events carry no id and no ok, only the event name and its payload.
    EXPECT_EQ(shell::eventMessage("incoming-action", QJsonValue("answer")),
        R"({"event":"incoming-action","payload":"answer"})");
    EXPECT_EQ(shell::eventMessage("edge-login-waiting", QJsonValue(true)),
        R"({"event":"edge-login-waiting","payload":true})");
}

} // namespace
