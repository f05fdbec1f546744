/*
 * Registers the updater's commands with the command dispatcher, turning each call's arguments into
 * an Updater call and its outcome into the call's responder. Handles arrive as JSON numbers and
 * are checked to be whole positive ints; an ArgumentError thrown there means the Updater is never
 * called. The responder is copied into every callback because check and download answer after the
 * command handler has returned.
 */
#include "updater/UpdaterCommands.h"

#include "runtime/bridge/CommandDispatcher.h"
#include "updater/Updater.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace updater
{

namespace
{

// A handle argument: a whole positive number within int range.
int handleArgument(const shell::CommandCall &call, const QString &key)
{
    // JSON numbers arrive as doubles, so a handle is read as one and narrowed below.
    const double value = call.args.requiredF64(key);
    // The negated range test also refuses NaN, which fails every comparison; 0, negatives and 2.5
    // are refused as well.
    if (!(value >= 1 && value <= std::numeric_limits<int>::max()) || std::trunc(value) != value)
        throw shell::ArgumentError(
            QStringLiteral("invalid args `%1` for command `%2`: not a handle").arg(key, call.name()));
    // Exact, since the value is whole and within int range.
    return static_cast<int>(value);
}

} // namespace

void addUpdaterCommands(shell::CommandDispatcher &commands, Updater &updater)
{
    commands.add(QStringLiteral("updater.check"), [&updater](const shell::CommandCall &call) {
        const shell::Responder responder = call.responder;
        updater.check(
            [responder](const std::optional<QJsonObject> &update) {
                // No newer version resolves as null rather than rejecting.
                responder.resolve(update ? QJsonValue(*update) : QJsonValue(QJsonValue::Null));
            },
            [responder](const QString &error) { responder.reject(error); });
    });
    commands.add(QStringLiteral("updater.download"), [&updater](const shell::CommandCall &call) {
        const shell::Responder responder = call.responder;
        updater.download(
            handleArgument(call, QStringLiteral("rid")), [responder](int bytes) { responder.resolve(bytes); },
            [responder](const QString &error) { responder.reject(error); });
    });
    commands.add(QStringLiteral("updater.install"), [&updater](const shell::CommandCall &call) {
        const shell::Responder responder = call.responder;
        updater.install(
            handleArgument(call, QStringLiteral("rid")), handleArgument(call, QStringLiteral("bytesRid")),
            [responder] { responder.resolve(QJsonValue::Null); },
            [responder](const QString &error) { responder.reject(error); });
    });
    commands.add(QStringLiteral("updater.download_and_install"), [&updater](const shell::CommandCall &call) {
        const shell::Responder responder = call.responder;
        // The handle is read once, up front, and reused for the install that follows the download.
        const int update = handleArgument(call, QStringLiteral("rid"));
        updater.download(
            update,
            [&updater, responder, update](int bytes) {
                updater.install(
                    update, bytes, [responder] { responder.resolve(QJsonValue::Null); },
                    [responder](const QString &error) { responder.reject(error); });
            },
            [responder](const QString &error) { responder.reject(error); });
    });
    commands.add(QStringLiteral("resources.close"), [&updater](const shell::CommandCall &call) {
        // Release is synchronous, so the answer is given at once.
        const int handle = handleArgument(call, QStringLiteral("rid"));
        if (!updater.release(handle)) {
            // An unknown handle, such as one already released, is rejected.
            call.responder.reject(QStringLiteral("no resource with handle %1").arg(handle));
            return;
        }
        call.responder.resolve(QJsonValue::Null);
    });
}

} // namespace updater
