#pragma once

#include "AppContext.h"
#include "CommandDispatcher.h"
#include "CommandRouter.h"
#include "EventHub.h"
#include "ShellPage.h"
#include "WindowRegistry.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QWebEngineProfile;

namespace shell
{

class Bridge;
class ShellWindow;

struct WindowOptions {
    QString label;
    QUrl url;
    QString title;
    // Inner size in logical units.
    QSizeF innerSize;
    // Interface pages get the bridge and stay on the interface origin. Any other page gets no bridge and no
    // injected script, and navigates only where allowNavigation says.
    bool interfacePage = true;
    ShellPage::NavigationPolicy allowNavigation;
    Qt::WindowFlags flags = Qt::Window;
    QWidget *owner = nullptr;
    // Top-left corner in logical units; the system places the window when unset.
    std::optional<QPoint> position;
    bool visible = true;
    // False: shown without taking the focus.
    bool activate = true;
};

// The runtime every window shares: the persistent web profile serving the embedded interface, the windows by
// label, the command bridge with the framework's commands, events, and the exit path.
class Shell : public QObject
{
    Q_OBJECT

public:
    // The context must outlive the shell.
    explicit Shell(const config::AppContext &context, QObject *parent = nullptr);
    ~Shell() override;

    QWebEngineProfile *profile() const { return m_profile; }
    const config::AppContext &context() const { return m_context; }
    // The default window icon; null when the program has none.
    const QIcon &windowIcon() const { return m_windowIcon; }
    WindowRegistry &windows() { return m_windows; }
    EventHub &events() { return m_events; }
    // The program's own commands; a name not added here is answered "Command <name> not found".
    CommandDispatcher &commands() { return m_programCommands; }

    // Creates a window; nullptr when its label is taken.
    ShellWindow *createWindow(const WindowOptions &options);
    // Creates the configured windows that exist from start-up ("main", which hides instead of closing).
    // An error text when one cannot be created.
    std::optional<QString> createStartupWindows();

    // Runs on the exit path (quit, session end), in the order added, before the process ends.
    void addExitHook(std::function<void()> hook);
    void runExitHooks();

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
    std::vector<std::function<void()>> m_exitHooks;
};

} // namespace shell
