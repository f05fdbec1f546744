#include "desktop/IncomingPopup.h"

#include "config/AppConfig.h"
#include "desktop/IncomingPlacement.h"
#include "runtime/windows/AppScheme.h"
#include "runtime/windows/ShellWindow.h"

#include <QJsonValue>

#include <cmath>

namespace shell
{

const QString IncomingPopup::kLabel = QStringLiteral("incoming");

IncomingPopup::IncomingPopup(WindowRegistry &windows, WindowFactory &factory, platform::ScreenWorkArea &screens,
    platform::WindowHints &hints, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_factory(factory)
    , m_screens(screens)
    , m_hints(hints)
{
}

void IncomingPopup::popup(const CommandCall &call)
{
    // Arguments are taken at once: a bad call changes nothing and does not wait behind others.
    m_queue.push_back(Request { call.args.optionalString(QStringLiteral("caller")), call.responder });
    runQueue();
}

void IncomingPopup::caller(const CommandCall &call)
{
    std::lock_guard guard(m_caller.lock);
    call.responder.resolve(m_caller.callerText);
}

void IncomingPopup::runQueue()
{
    while (!m_waitingForClose && !m_queue.empty()) {
        const Request request = std::move(m_queue.front());
        m_queue.pop_front();
        if (request.caller)
            open(request);
        else if (!close(request))
            return;
    }
}

bool IncomingPopup::close(const Request &request)
{
    ShellWindow *window = m_windows.find(kLabel);
    // The answer does not wait for the window to be gone; the next call does.
    request.responder.resolve(QJsonValue::Null);
    if (!window)
        return true;
    // The registry has let the label go by the time this runs.
    connect(window, &QObject::destroyed, this, [this] {
        m_waitingForClose = false;
        runQueue();
    });
    window->close();
    if (window->isVisible())
        return true; // the close was refused: the window stays
    m_waitingForClose = true;
    return false;
}

void IncomingPopup::open(const Request &request)
{
    {
        std::lock_guard guard(m_caller.lock);
        m_caller.callerText = *request.caller;
    }
    if (m_windows.find(kLabel)) {
        request.responder.resolve(QJsonValue::Null);
        return; // the open window keeps the text it read when it was made
    }

    WindowOptions options;
    options.label = kLabel;
    options.url = interfaceUrl(QStringLiteral("index.html"));
    options.title = QString::fromUtf8(config::kMainWindowTitle.data(), qsizetype(config::kMainWindowTitle.size()));
    options.innerSize = kIncomingSize;
    options.flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (const auto area = m_screens.primaryWorkArea()) {
        const QPointF topLeft = incomingTopLeft(*area);
        options.position = QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
    }
    options.visible = false;
    options.activate = false;

    ShellWindow *window = m_factory.createWindow(options);
    if (!window) {
        request.responder.reject(QStringLiteral("a window labelled \"%1\" already exists").arg(kLabel));
        return;
    }
    window->setFixedSize(kIncomingSize.toSize());
    m_hints.keepOffTaskbar(window);
    window->show();
    request.responder.resolve(QJsonValue::Null);
}

} // namespace shell
