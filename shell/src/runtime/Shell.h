#pragma once

#include "config/AppContext.h"
#include "runtime/bridge/CommandDispatcher.h"
#include "runtime/bridge/CommandRouter.h"
#include "runtime/bridge/EventHub.h"
#include "runtime/windows/WindowFactory.h"
#include "runtime/windows/WindowRegistry.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class QWebEngineProfile;

namespace shell
{

class Bridge;
class ShellWindow;

// The runtime every window shares: the persistent web profile serving the embedded interface, the windows by
// label, the command bridge with the framework's commands, and events.
class Shell : public QObject, public WindowFactory
{
    Q_OBJECT

public:
    // The context must outlive the shell.
    explicit Shell(const config::AppContext &context, QObject *parent = nullptr);
    ~Shell() override;

    QWebEngineProfile *profile() const { return m_profile; }
    // The default window icon; null when the program has none.
    const QIcon &windowIcon() const { return m_windowIcon; }
    WindowRegistry &windows() { return m_windows; }
    EventHub &events() { return m_events; }
    // The program's own commands; a name not added here is answered "Command <name> not found".
    CommandDispatcher &commands() { return m_programCommands; }
    // The framework's own commands ("<group>.<command>"), run only for the windows the permission sets grant.
    CommandDispatcher &frameworkCommands() { return m_frameworkCommands; }

    ShellWindow *createWindow(const WindowOptions &options) override;
    // Creates the configured windows that exist from start-up ("main", which hides instead of closing).
    // An error text when one cannot be created.
    std::optional<QString> createStartupWindows();

private:
    void deliverEvent(const QString &label, const QString &message);

    const config::AppContext &m_context;
    QIcon m_windowIcon;
    QWebEngineProfile *m_profile;
    WindowRegistry m_windows;
    EventHub m_events;
    CommandDispatcher m_frameworkCommands;
    CommandDispatcher m_programCommands;
    CommandRouter m_router;
    std::map<QString, QPointer<Bridge>> m_bridges;
};

} // namespace shell
