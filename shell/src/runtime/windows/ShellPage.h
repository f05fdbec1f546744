#pragma once

#include "runtime/windows/ReloadBackoff.h"

#include <QWebEnginePage>

#include <functional>

namespace shell
{

// The page of one shell window: navigation only where the window's policy allows it, the microphone only for
// the interface origin, every other permission refused, and a renderer crash reported on standard error and
// followed by a reload, so the phone comes back by itself. A page of the interface whose load fails is loaded
// again the same way (one back-off for both), rather than left on an error page.
class ShellPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using NavigationPolicy = std::function<bool(const QUrl &url, bool isMainFrame)>;

    ShellPage(QString label, QWebEngineProfile *profile, NavigationPolicy allowNavigation, QObject *parent = nullptr);

    const QString &label() const { return m_label; }
    // Whether the document now shown comes from the embedded interface files.
    bool showsOwnFiles() const;
    // Loads a page of the interface again after a failed load, with the crash reload's back-off.
    void retryFailedLoads();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    void answerPermission(const QUrl &securityOrigin, Feature feature);
    void reportRendererEnd(RenderProcessTerminationStatus status, int exitCode);
    void retryLoad(const QWebEngineLoadingInfo &info);

    QString m_label;
    NavigationPolicy m_allowNavigation;
    ReloadBackoff m_reloadBackoff;
    bool m_reloadPending = false;
};

// The policy of interface windows: the interface origin only, in every frame.
bool allowInterfaceNavigation(const QUrl &url, bool isMainFrame);

} // namespace shell
