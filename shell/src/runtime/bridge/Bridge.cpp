/*
 * Turns messages posted by an interface page into routed command calls, and carries replies and
 * events back to that page as signals. installBridge gives the page a QWebChannel with the bridge
 * under "bridge", plus two scripts that run at document creation in the main frame: qwebchannel.js
 * and a frozen window.__shellWindow holding the label. post parses each message. A refusal is
 * answered when it has an id and only logged otherwise; a valid request becomes a CommandCall
 * carrying the page's label, its current origin and a Responder that emits reply on the main
 * thread. The router is held by reference, so it must outlive the bridge.
 */
#include "runtime/bridge/Bridge.h"

#include "runtime/bridge/BridgeMessage.h"
#include "runtime/bridge/CommandRouter.h"
#include "runtime/startup/Fatal.h"
#include "runtime/windows/ShellPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>

namespace shell
{

namespace
{

// Replies may come from worker threads; the signal is always emitted on the main thread.
Responder::Sink replySink(Bridge *bridge)
{
    // Holding a QPointer means a reply arriving after the bridge is deleted is dropped, instead of
    // emitting on a dead object.
    return [bridge = QPointer<Bridge>(bridge)](const QString &reply) {
        auto deliver = [bridge, reply] {
            if (bridge)
                emit bridge->reply(reply);
        };
        // A reply from a worker may come while the process ends, after the application is gone.
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        // On the main thread the signal goes out at once; from any other thread, invokeMethod with
        // the application as context queues deliver onto the main thread's event loop.
        if (QThread::currentThread() == application->thread())
            deliver();
        else
            QMetaObject::invokeMethod(application, deliver, Qt::QueuedConnection);
    };
}

// Serialises a one-element array and cuts off the brackets, so ["a\"b"] leaves the escaped literal
// "a\"b", ready to splice into script source.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QWebEngineScript documentScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // Document creation runs before any of the page's own scripts, and the main world lets those
    // scripts see QWebChannel and __shellWindow.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

Bridge::Bridge(ShellPage *page, const CommandRouter &router, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_router(router)
{
}

void Bridge::post(const QString &message)
{
    auto parsed = parseBridgeRequest(message);
    if (auto *refused = std::get_if<BridgeMessageError>(&parsed)) {
        // Without an id the page could not match a reply to its call, so the refusal only goes to
        // stderr.
        if (refused->id)
            emit reply(errorReply(*refused->id, refused->error));
        else
            std::fprintf(stderr, "window \"%s\": %s\n", qPrintable(m_page->label()), qPrintable(refused->error));
        return;
    }
    auto &request = std::get<BridgeRequest>(parsed);
    // The origin counts as it is when the call arrives, not when the window was made.
    const CommandCall call { CommandArgs(request.command, request.args), m_page->label(), m_page->showsOwnFiles(),
        Responder(request.id, replySink(this)) };
    m_router.route(call);
}

void Bridge::pushEvent(const QString &message)
{
    emit event(message);
}

void installBridge(ShellPage *page, Bridge *bridge)
{
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly))
        fatal("qwebchannel.js is missing from the Qt WebChannel resources");
    // The property is neither writable nor configurable, and its object is frozen, so page script
    // cannot replace or alter the label it reads.
    const QString bootstrap
        = QStringLiteral("Object.defineProperty(window, '__shellWindow', "
                         "{value: Object.freeze({label: %1}), writable: false, configurable: false});")
              .arg(jsonString(page->label()));

    page->scripts().insert(documentScript(QStringLiteral("qwebchannel"), QString::fromUtf8(library.readAll())));
    page->scripts().insert(documentScript(QStringLiteral("shell-window"), bootstrap));
}

} // namespace shell
