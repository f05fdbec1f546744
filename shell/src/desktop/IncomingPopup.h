#pragma once

#include "platform/ScreenWorkArea.h"
#include "platform/WindowHints.h"
#include "runtime/bridge/CommandCall.h"
#include "runtime/windows/WindowFactory.h"
#include "runtime/windows/WindowRegistry.h"

#include <QObject>
#include <QString>

#include <deque>
#include <mutex>
#include <optional>

namespace shell
{

// The caller text the incoming-call window shows: the last one given, never cleared.
struct IncomingCaller {
    std::mutex lock;
    QString callerText;
};

// The commands incoming_popup (open or close the incoming-call window) and incoming_caller. Calls of
// incoming_popup are carried out one after another in the order they arrive: a close is complete only once the
// old window is gone, so an open right after it builds a new window instead of finding the closing one.
class IncomingPopup : public QObject
{
    Q_OBJECT

public:
    IncomingPopup(WindowRegistry &windows, WindowFactory &factory, platform::ScreenWorkArea &screens,
        platform::WindowHints &hints, QObject *parent = nullptr);

    void popup(const CommandCall &call);
    void caller(const CommandCall &call);

    static const QString kLabel;

private:
    struct Request {
        std::optional<QString> caller;
        Responder responder;
    };

    void runQueue();
    // False while a closing window has to be waited for.
    bool close(const Request &request);
    void open(const Request &request);

    WindowRegistry &m_windows;
    WindowFactory &m_factory;
    platform::ScreenWorkArea &m_screens;
    platform::WindowHints &m_hints;
    IncomingCaller m_caller;
    std::deque<Request> m_queue;
    bool m_waitingForClose = false;
};

} // namespace shell
