#pragma once

#include "desktop/SignInAddress.h"
#include "runtime/bridge/CommandCall.h"
#include "runtime/bridge/EventHub.h"
#include "runtime/windows/WindowFactory.h"
#include "runtime/windows/WindowRegistry.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>

namespace shell
{

class ShellWindow;

// The command edge_login: the PBX's sign-in page in a hidden window of its own. The window closes unseen when a
// page with the start address's host and path finishes loading (the user is signed in), is brought forward the
// first time another page finishes (the sign-in form), and is removed after kLoginWatchdogDelay if neither
// happened. The command answers once the window is gone, whatever removed it: null, or an error when a page sent the
// window to an address that is not https.
class EdgeLogin : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kLoginWatchdogDelay { 30'000 };
    static const QString kLabel;
    static const QString kWaitingEvent;

    EdgeLogin(WindowRegistry &windows, WindowFactory &factory, EventHub &events, const QString &pbxHost,
        std::chrono::milliseconds watchdogDelay = kLoginWatchdogDelay, QObject *parent = nullptr);

    void handle(const CommandCall &call);
    // show_login: brings an existing sign-in window forward.
    void show();

private:
    struct Request {
        QUrl start;
        Responder responder;
    };

    void build(const Request &request);
    void pageLoaded(ShellWindow *window, const QUrl &start, const std::shared_ptr<bool> &pageShown);

    WindowRegistry &m_windows;
    WindowFactory &m_factory;
    EventHub &m_events;
    SignInAddress m_address;
    std::chrono::milliseconds m_watchdogDelay;
    // A request that waits for the previous window to be gone; a later request replaces it.
    std::optional<Request> m_next;
};

} // namespace shell
