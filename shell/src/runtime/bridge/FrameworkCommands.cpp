/*
 * Registers the framework commands on a dispatcher. Event commands forward to the hub with the
 * calling window as listener or sender. Window commands look up the calling window and read or
 * resize it. App commands answer fixed texts from the configuration. The handlers hold the hub and
 * the registry by reference, so both must outlive the dispatcher.
 */
#include "runtime/bridge/FrameworkCommands.h"

#include "config/AppContext.h"
#include "runtime/bridge/CommandDispatcher.h"
#include "runtime/bridge/EventHub.h"
#include "runtime/windows/ShellWindow.h"
#include "runtime/windows/WindowRegistry.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace shell
{

namespace
{

QString fromView(std::string_view text)
{
    // Builds the string from pointer and length, so the view needs no terminating NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt bounds widget sizes itself; this only keeps the conversion defined for any JSON number.
int toWidgetLength(double logical)
{
    // For example -3 gives 0, 640.6 gives 641, and 1e308 or infinity gives QWIDGETSIZE_MAX.
    return static_cast<int>(std::lround(std::clamp(logical, 0.0, double(QWIDGETSIZE_MAX))));
}

void addEventCommands(CommandDispatcher &commands, EventHub &events)
{
    commands.add(QStringLiteral("event.listen"), [&events](const CommandCall &call) {
        // Registers the calling window itself, so a page can only listen on its own behalf.
        events.listen(call.windowLabel, call.args.requiredString(QStringLiteral("event")));
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("event.unlisten"), [&events](const CommandCall &call) {
        events.unlisten(call.windowLabel, call.args.requiredString(QStringLiteral("event")));
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("event.emit"), [&events](const CommandCall &call) {
        const QString event = call.args.requiredString(QStringLiteral("event"));
        // The caller's label becomes the sender, so receivers can see which window emitted the
        // event.
        events.emitToListeners(event, call.args.anyValue(QStringLiteral("payload")), call.windowLabel);
        call.responder.resolve(QJsonValue::Null);
    });
    commands.add(QStringLiteral("event.emit_to"), [&events](const CommandCall &call) {
        // The target needs no listener entry, because emitTo delivers whether or not that window
        // listens.
        const QString target = call.args.requiredString(QStringLiteral("target"));
        const QString event = call.args.requiredString(QStringLiteral("event"));
        events.emitTo(target, event, call.args.anyValue(QStringLiteral("payload")), call.windowLabel);
        call.responder.resolve(QJsonValue::Null);
    });
}

void addWindowCommands(CommandDispatcher &commands, WindowRegistry &windows)
{
    // The calling window may be gone by the time its command runs; that is an error, not a crash.
    auto withWindow = [&windows](void (*body)(ShellWindow &, const CommandCall &)) {
        // Each window command shares this lookup; the captureless lambdas passed in convert to the
        // plain function pointer `body`.
        return [&windows, body](const CommandCall &call) {
            ShellWindow *window = windows.find(call.windowLabel);
            if (!window) {
                call.responder.reject(QStringLiteral("window \"%1\" not found").arg(call.windowLabel));
                return;
            }
            body(*window, call);
        };
    };
    commands.add(QStringLiteral("window.inner_size"), withWindow([](ShellWindow &window, const CommandCall &call) {
        // Reports physical pixels: a 400x300 window at scale 1.5 answers width 600 and height 450.
        const qreal scale = window.devicePixelRatioF();
        call.responder.resolve(QJsonObject { { QStringLiteral("width"), std::round(window.width() * scale) },
            { QStringLiteral("height"), std::round(window.height() * scale) } });
    }));
    commands.add(QStringLiteral("window.scale_factor"), withWindow([](ShellWindow &window, const CommandCall &call) {
        call.responder.resolve(window.devicePixelRatioF());
    }));
    commands.add(QStringLiteral("window.set_size"), withWindow([](ShellWindow &window, const CommandCall &call) {
        const double width = call.args.requiredF64(QStringLiteral("width"));
        const double height = call.args.requiredF64(QStringLiteral("height"));
        // The sizes are taken as logical widget lengths, unlike inner_size, which reports physical
        // pixels.
        window.resize(toWidgetLength(width), toWidgetLength(height));
        call.responder.resolve(QJsonValue::Null);
    }));
}

void addAppCommands(CommandDispatcher &commands, const config::Configuration &app)
{
    // Each value is copied into a QString once, at registration, by the init-capture below, so the
    // handlers never read the configuration afterwards.
    const std::pair<const char *, std::string_view> values[] = {
        { "app.version", app.version },
        { "app.name", app.productName },
        { "app.identifier", app.identifier },
    };
    for (const auto &[name, value] : values) {
        commands.add(
            QLatin1String(name), [text = fromView(value)](const CommandCall &call) { call.responder.resolve(text); });
    }
}

} // namespace

void addFrameworkCommands(
    CommandDispatcher &commands, WindowRegistry &windows, EventHub &events, const config::Configuration &app)
{
    addEventCommands(commands, events);
    addWindowCommands(commands, windows);
    addAppCommands(commands, app);
}

} // namespace shell
