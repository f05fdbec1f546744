/*
 * Checks CommandRouter. It takes a CommandCall (args, window label, whether the call came from the
 * app's own files, and a Responder) and either runs the call on one of two CommandDispatcher
 * tables or answers with an error. Admission uses the real grant table through config::admits, so
 * these cases pin down the permission sets as configured. Every handler appends its name to m_ran
 * before resolving, so a test can tell whether a refused call ever reached a handler. Replies
 * arrive as JSON text through the Responder's sink and are parsed back for inspection.
 */
#include "runtime/bridge/CommandRouter.h"

#include "config/Permissions.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

bool realAdmission(const QString &command, const QString &label, bool fromOwnFiles)
{
    // config::admits takes std::string, so the Qt strings are converted here.
    return config::admits(config::grantTable(), command.toStdString(), label.toStdString(), fromOwnFiles);
}

class CommandRouterTest : public ::testing::Test
{
protected:
    CommandRouterTest()
    {
        // window.close is registered even though main may not call it. Its refusal therefore comes
        // from admission, not from a missing handler.
        for (const char *name : { "window.set_size", "window.close", "app.version", "event.emit_to" })
            m_framework.add(name, [this](const shell::CommandCall &call) {
                m_ran.append(call.name());
                call.responder.resolve(QJsonValue::Null);
            });
        m_program.add("pause_media", [this](const shell::CommandCall &call) {
            // The bool is read before m_ran is appended, so an argument error leaves m_ran empty.
            const bool paused = call.args.requiredBool("paused");
            m_ran.append(call.name());
            call.responder.resolve(paused);
        });
    }

    // The reply the page gets for one call.
    QJsonObject call(const QString &name, const QString &label, bool fromOwnFiles, const char *args = "{}")
    {
        QString reply;
        // The handlers here resolve before returning, so reply is already filled when route
        // returns. The Responder id is always 1 and is never checked.
        router().route(shell::CommandCall { shell::CommandArgs(name, QJsonDocument::fromJson(args).object()), label,
            fromOwnFiles, shell::Responder(1, [&](const QString &r) { reply = r; }) });
        return QJsonDocument::fromJson(reply.toUtf8()).object();
    }

    shell::CommandRouter router() const { return shell::CommandRouter(realAdmission, m_framework, m_program); }

    shell::CommandDispatcher m_framework;
    shell::CommandDispatcher m_program;
    QStringList m_ran;
};

TEST_F(CommandRouterTest, FrameworkCommandsFollowThePermissionSets)
{
    const struct {
        const char *command;
        const char *label;
        bool fromOwnFiles;
        const char *error; // nullptr: admitted and run
    } cases[] = {
        { "window.set_size", "main", true, nullptr },
        { "app.version", "main", true, nullptr },
        { "event.emit_to", "incoming", true, nullptr },
        { "window.set_size", "incoming", true, "window.set_size not allowed on window \"incoming\"" },
        { "app.version", "incoming", true, "app.version not allowed on window \"incoming\"" },
        { "window.close", "main", true, "window.close not allowed on window \"main\"" },
        { "window.set_size", "main", false, "window.set_size not allowed on window \"main\"" },
        { "event.emit_to", "edge-login", false, "event.emit_to not allowed on window \"edge-login\"" },
        { "nosuch.command", "main", true, "nosuch.command not allowed on window \"main\"" },
    };
    for (const auto &c : cases) {
        // m_ran is cleared for each case, so a refused case can check that nothing ran.
        m_ran.clear();
        const QJsonObject reply = call(c.command, c.label, c.fromOwnFiles);
        if (c.error) {
            EXPECT_EQ(reply.value("ok"), QJsonValue(false)) << c.command << " " << c.label;
            EXPECT_EQ(reply.value("error").toString(), QString::fromUtf8(c.error));
            EXPECT_TRUE(m_ran.isEmpty());
        } else {
            EXPECT_EQ(reply.value("ok"), QJsonValue(true)) << c.command << " " << c.label;
            EXPECT_EQ(m_ran, QStringList { c.command });
        }
    }
}

TEST_F(CommandRouterTest, ProgramCommandsComeOnlyFromTheInterface)
{
    // The result true is the paused argument echoed back by the handler. From the interface, here
    // incoming and its own files, the call is admitted.
    EXPECT_EQ(call("pause_media", "incoming", true, R"({"paused": true})").value("result"), QJsonValue(true));
    const QJsonObject refused = call("pause_media", "edge-login", false, R"({"paused": true})");
    EXPECT_EQ(refused.value("error").toString(), "pause_media not allowed on window \"edge-login\"");
    EXPECT_EQ(m_ran, QStringList { "pause_media" });
}

// An empty name is looked up like any other. Its expected text "Command  not found" therefore has
// two spaces.
TEST_F(CommandRouterTest, UnknownNamesAreNotFound)
{
    // Names match exactly: a registered command in another case is not found either.
    for (const char *name : { "x", "PAUSE_MEDIA", "Pause_Media", "pause_media ", "pause", "" })
        EXPECT_EQ(call(name, "main", true).value("error").toString(), QString("Command %1 not found").arg(name));
}

TEST_F(CommandRouterTest, AnArgumentErrorIsTheReply)
{
    // main is admitted for pause_media, but the missing paused key throws inside the handler. The
    // router turns that ArgumentError into the error reply.
    EXPECT_EQ(call("pause_media", "main", true).value("error").toString(),
        "invalid args `paused` for command `pause_media`: command pause_media missing required key paused");
    EXPECT_TRUE(m_ran.isEmpty());
}

} // namespace
