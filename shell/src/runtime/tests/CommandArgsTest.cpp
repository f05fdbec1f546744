/*
 * Checks CommandArgs, the typed reader over one command's JSON arguments. Each required or
 * optional read either returns the value or throws ArgumentError. The error text names the key and
 * the command, then gives a reason such as "invalid type: string \"true\", expected a boolean" or
 * "expected u16". These tests pin that wording character for character, so any change to the
 * reasons must be made here too. describeJsonValue supplies the value part of each reason.
 */
#include "runtime/bridge/CommandArgs.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

#include <gtest/gtest.h>

namespace
{

QJsonObject object(const char *json)
{
    // Every case passes a valid JSON object, so the empty object that invalid text would give
    // never comes up.
    return QJsonDocument::fromJson(json).object();
}

// The error text an argument read ends with, or "" when it succeeds.
QString errorOf(const std::function<void()> &read)
{
    try {
        read();
    } catch (const shell::ArgumentError &error) {
        return error.text();
    }
    // A read that throws nothing returns an empty string. No case expects that, so a read that
    // wrongly succeeds fails its comparison.
    return {};
}

TEST(CommandArgs, ErrorTextsNameKeyCommandAndReason)
{
    // Out-of-range integers such as 70000 and -1 are an "invalid value", while 8089.5 and "8089"
    // are an "invalid type". Strings are never converted to numbers or booleans. A null given for
    // a required bool is reported as the type null, not as a missing key.
    const struct {
        const char *command;
        const char *args;
        std::function<void(const shell::CommandArgs &)> read;
        const char *error;
    } cases[] = {
        { "pause_media", "{}", [](const auto &a) { a.requiredBool("paused"); },
            "invalid args `paused` for command `pause_media`: command pause_media missing required key paused" },
        { "pause_media", R"({"paused": "true"})", [](const auto &a) { a.requiredBool("paused"); },
            "invalid args `paused` for command `pause_media`: invalid type: string \"true\", expected a boolean" },
        { "pause_media", R"({"paused": null})", [](const auto &a) { a.requiredBool("paused"); },
            "invalid args `paused` for command `pause_media`: invalid type: null, expected a boolean" },
        { "can_reach", "{}",
            [](const auto &a) {
                // Host is read first. With both keys missing, the error therefore names host, and
                // the port read never runs.
                a.requiredString("host");
                a.requiredU16("port");
            },
            "invalid args `host` for command `can_reach`: command can_reach missing required key host" },
        { "can_reach", R"({"host": 5})", [](const auto &a) { a.requiredString("host"); },
            "invalid args `host` for command `can_reach`: invalid type: integer `5`, expected a string" },
        { "can_reach", R"({"host": "pbx", "port": 70000})", [](const auto &a) { a.requiredU16("port"); },
            "invalid args `port` for command `can_reach`: invalid value: integer `70000`, expected u16" },
        { "can_reach", R"({"host": "pbx", "port": -1})", [](const auto &a) { a.requiredU16("port"); },
            "invalid args `port` for command `can_reach`: invalid value: integer `-1`, expected u16" },
        { "can_reach", R"({"host": "pbx", "port": 8089.5})", [](const auto &a) { a.requiredU16("port"); },
            "invalid args `port` for command `can_reach`: invalid type: floating point `8089.5`, expected u16" },
        { "can_reach", R"({"host": "pbx", "port": "8089"})", [](const auto &a) { a.requiredU16("port"); },
            "invalid args `port` for command `can_reach`: invalid type: string \"8089\", expected u16" },
        { "incoming_popup", R"({"caller": 5})", [](const auto &a) { a.optionalString("caller"); },
            "invalid args `caller` for command `incoming_popup`: invalid type: integer `5`, expected a string" },
        { "incoming_popup", R"({"caller": {"a": 1}})", [](const auto &a) { a.optionalString("caller"); },
            "invalid args `caller` for command `incoming_popup`: invalid type: map, expected a string" },
        { "edge_login", R"({"url": ["x"]})", [](const auto &a) { a.requiredString("url"); },
            "invalid args `url` for command `edge_login`: invalid type: sequence, expected a string" },
        { "edge_login", R"({"url": false})", [](const auto &a) { a.requiredString("url"); },
            "invalid args `url` for command `edge_login`: invalid type: boolean `false`, expected a string" },
        { "window.set_size", R"({"width": "360"})", [](const auto &a) { a.requiredF64("width"); },
            "invalid args `width` for command `window.set_size`: invalid type: string \"360\", expected f64" },
    };
    for (const auto &c : cases) {
        // Each case builds its own CommandArgs from the case's command name and JSON. The lambda
        // below captures it by reference and lets errorOf catch the throw.
        const shell::CommandArgs args(c.command, object(c.args));
        EXPECT_EQ(errorOf([&] { c.read(args); }), QString::fromUtf8(c.error)) << c.args;
    }
}

TEST(CommandArgs, ReadsValuesAndIgnoresOtherKeys)
{
    const shell::CommandArgs args(
        "can_reach", object(R"({"host": "10.0.0.1", "port": 8089, "extra": [1], "paused": true})"));
    EXPECT_EQ(args.requiredString("host"), "10.0.0.1");
    EXPECT_EQ(args.requiredU16("port"), 8089);
    EXPECT_TRUE(args.requiredBool("paused"));

    // Both ends of the u16 range, 0 and 65535, are accepted, and requiredF64 keeps the fraction of
    // 360.5.
    const shell::CommandArgs edges("can_reach", object(R"({"low": 0, "high": 65535, "size": 360.5})"));
    EXPECT_EQ(edges.requiredU16("low"), 0);
    EXPECT_EQ(edges.requiredU16("high"), 65535);
    EXPECT_EQ(edges.requiredF64("size"), 360.5);
}

TEST(CommandArgs, AbsentOrNullOptionalStringMeansNone)
{
    const shell::CommandArgs args("incoming_popup", object(R"({"caller": null, "named": "Anna \"A\""})"));
    EXPECT_EQ(args.optionalString("caller"), std::nullopt);
    EXPECT_EQ(args.optionalString("missing"), std::nullopt);
    EXPECT_EQ(args.optionalString("named"), QString("Anna \"A\""));
    // A missing key reads as a JSON null, not as undefined.
    EXPECT_EQ(args.anyValue("missing"), QJsonValue(QJsonValue::Null));
}

TEST(CommandArgs, StringsAreQuotedWithJsonEscapes)
{
    // The value a"b followed by a newline is rendered inside quotes with backslash escapes,
    // prefixed by its type "string".
    EXPECT_EQ(shell::describeJsonValue(QJsonValue("a\"b\n")), "string \"a\\\"b\\n\"");
}

} // namespace
