// A bounded random driver for the bridge: mutated and generated messages go through the request parser and the
// command router with handlers that read their arguments as the program's commands do. Whatever a page sends, the
// shell must answer it once with a well-formed reply and never let anything but an argument error out of a handler.
//
// FUZZ_ITERATIONS (default 100000) sets the length of the run, FUZZ_SEED replays one.

#include "runtime/bridge/BridgeMessage.h"
#include "runtime/bridge/CommandRouter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <variant>

namespace
{

std::uint64_t envNumber(const char *name, std::uint64_t fallback)
{
    const char *text = std::getenv(name);
    // An unset or empty variable gives the fallback, and text that is not a number parses as 0.
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class Generator
{
public:
    explicit Generator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    // Uniform over 0..n-1; n must be at least 1.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    // Takes the array by reference so that N is its length, which gives every element an equal
    // chance.
    template <typename T, std::size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

    QJsonValue value(int depth = 0)
    {
        static const double numbers[]
            = { 0, -1, 1, 5, 65535, 65536, -0.0, 8089.5, 1e308, -1e308, 4294967296.0, 9007199254740993.0, 1e-320 };
        static const char *texts[] = { "", "pbx.test", "main", "https://pbx.test:8443/ws", "\u00feetta", "a\"b\\c",
            "\xF0\x9F\x93\x9E", "javascript:alert(1)", "../../etc/passwd", "\t\n" };
        // Past depth 2 only the four scalar cases (0 to 3) are drawn. Since arrays and objects
        // each add one level, this bounds the nesting.
        switch (below(depth > 2 ? 4 : 6)) {
        case 0:
            return QJsonValue::Null;
        case 1:
            return below(2) == 1;
        case 2:
            // One draw in four negates the number, which also turns 0 into -0.0 and -0.0 into 0.0.
            return pick(numbers) * (below(4) == 0 ? -1 : 1);
        case 3:
            return QString::fromUtf8(pick(texts));
        case 4: {
            QJsonArray array;
            for (std::size_t i = below(4); i > 0; --i)
                array.append(value(depth + 1));
            return array;
        }
        default:
            return object(depth + 1);
        }
    }

    QJsonObject object(int depth = 0)
    {
        static const char *keys[] = { "paused", "host", "port", "caller", "url", "width", "height", "event", "target",
            "payload", "id", "cmd", "args", "" };
        QJsonObject result;
        // below(5) draws 0 to 4 insertions, and a repeated key overwrites, so the object may hold
        // fewer entries.
        for (std::size_t i = below(5); i > 0; --i)
            result.insert(QString::fromUtf8(pick(keys)), value(depth));
        return result;
    }

    // A message: a well-formed request with random arguments, or its text mutated byte by byte.
    QByteArray message()
    {
        static const char *commands[] = { "pause_media", "can_reach", "incoming_popup", "edge_login", "window.set_size",
            "event.emit_to", "no_such", "", "window.", ".x" };
        // id and args start as any JSON value, so many requests carry an ill-typed id or
        // non-object args. Each of the two inserts below makes one of them valid one time in
        // three.
        QJsonObject request { { "id", value() }, { "cmd", QString::fromUtf8(pick(commands)) }, { "args", value() } };
        if (below(3) == 0)
            request.insert("id", static_cast<double>(below(1000)));
        if (below(3) == 0)
            request.insert("args", object());
        QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact);
        // One message in three gets 0 to 5 edits: a byte is overwritten with any value, deleted,
        // or has one of the listed characters inserted before it.
        for (std::size_t i = below(3) == 0 ? below(6) : 0; i > 0 && !text.isEmpty(); --i) {
            // at lies in 0..size-1, which is valid for all three edits, and the loop stops if
            // deletions empty the text.
            const auto at = static_cast<qsizetype>(below(static_cast<std::size_t>(text.size())));
            switch (below(3)) {
            case 0:
                text[at] = static_cast<char>(below(256));
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                text.insert(at, "{}[],:\"0\\u"[below(11)]);
                break;
            }
        }
        return text;
    }

private:
    std::mt19937_64 m_random;
};

bool admitAll(const QString &, const QString &, bool)
{
    // Admits every framework command, so generated calls reach the handlers instead of stopping at
    // permissions.
    return true;
}

} // namespace

TEST(BridgeFuzz, EveryMessageIsAnsweredOnceWithAWellFormedReply)
{
    // A random seed is used unless FUZZ_SEED is set. It is printed and recorded so that a failing
    // run can be replayed.
    const std::uint64_t seed = envNumber("FUZZ_SEED", std::random_device {}());
    const std::uint64_t iterations = envNumber("FUZZ_ITERATIONS", 100000);
    RecordProperty("seed", std::to_string(seed));
    std::cout << "BridgeFuzz seed " << seed << ", " << iterations << " messages\n";

    // Handlers read their arguments the way the program's commands and the framework's do.
    shell::CommandDispatcher framework;
    shell::CommandDispatcher program;
    program.add("pause_media",
        [](const shell::CommandCall &call) { call.responder.resolve(call.args.requiredBool("paused")); });
    program.add("can_reach", [](const shell::CommandCall &call) {
        const QString host = call.args.requiredString("host");
        const int port = call.args.requiredU16("port");
        call.responder.resolve(QJsonObject { { "host", host }, { "port", port } });
    });
    program.add("incoming_popup", [](const shell::CommandCall &call) {
        call.responder.resolve(call.args.optionalString("caller").value_or(QString()));
    });
    program.add(
        "edge_login", [](const shell::CommandCall &call) { call.responder.resolve(call.args.requiredString("url")); });
    framework.add("window.set_size", [](const shell::CommandCall &call) {
        const double width = call.args.requiredF64("width");
        const double height = call.args.requiredF64("height");
        call.responder.resolve(QJsonArray { width, height });
    });
    framework.add("event.emit_to", [](const shell::CommandCall &call) {
        call.args.requiredString("target");
        call.args.requiredString("event");
        call.responder.resolve(call.args.anyValue("payload"));
    });
    const shell::CommandRouter router(admitAll, framework, program);

    Generator generate(seed);
    for (std::uint64_t i = 0; i < iterations; ++i) {
        const QByteArray text = generate.message();
        SCOPED_TRACE(text.toStdString());
        // A message the parser refuses must carry a non-empty error. When its id was read, the
        // error reply built from that id must still parse as a JSON object.
        const auto parsed = shell::parseBridgeRequest(QString::fromUtf8(text));
        if (const auto *refused = std::get_if<shell::BridgeMessageError>(&parsed)) {
            ASSERT_FALSE(refused->error.isEmpty());
            if (refused->id)
                ASSERT_TRUE(
                    QJsonDocument::fromJson(shell::errorReply(*refused->id, refused->error).toUtf8()).isObject());
            continue;
        }
        const auto &request = std::get<shell::BridgeRequest>(parsed);
        int replies = 0;
        QString reply;
        try {
            // Every routed call comes from window "main" with fromOwnFiles true, so program
            // commands are admitted as well.
            router.route(shell::CommandCall { shell::CommandArgs(request.command, request.args), "main", true,
                shell::Responder(request.id, [&](const QString &r) {
                    ++replies;
                    reply = r;
                }) });
        } catch (const std::exception &error) {
            FAIL() << "an exception left the router: " << error.what();
        }
        ASSERT_EQ(replies, 1);
        const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
        // The reply must echo the request id as a number after a round trip through JSON text.
        ASSERT_EQ(answer.value("id").toDouble(), request.id) << reply.toStdString();
        ASSERT_TRUE(answer.value("ok").isBool()) << reply.toStdString();
        if (!answer.value("ok").toBool())
            ASSERT_FALSE(answer.value("error").toString().isEmpty()) << reply.toStdString();
        const QJsonValue port = answer.value("result").toObject().value("port");
        // A successful can_reach must echo a port within 0..65535. toInt(-1) turns a missing or
        // non-integral port into -1, which fails the check.
        if (request.command == "can_reach" && answer.value("ok").toBool())
            ASSERT_TRUE(port.toInt(-1) >= 0 && port.toInt(-1) <= 65535) << reply.toStdString();
    }
}
