#include "lib/ShellPage.h"

#include "lib/AppScheme.h"

#include <QTimer>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <cstdio>

namespace shell
{

namespace
{

const char *terminationText(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return "ended normally";
    case QWebEnginePage::AbnormalTerminationStatus:
        return "ended abnormally";
    case QWebEnginePage::CrashedTerminationStatus:
        return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
        return "was killed";
    }
    return "ended";
}

} // namespace

bool allowInterfaceNavigation(const QUrl &url, bool)
{
    return isInterfaceOrigin(url);
}

ShellPage::ShellPage(QString label, QWebEngineProfile *profile, NavigationPolicy allowNavigation, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_label(std::move(label))
    , m_allowNavigation(std::move(allowNavigation))
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &ShellPage::answerPermission);
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &ShellPage::reportRendererEnd);
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool ShellPage::showsOwnFiles() const
{
    return isInterfaceOrigin(url());
}

bool ShellPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (m_allowNavigation(url, isMainFrame))
        return true;
    std::fprintf(stderr, "window \"%s\": navigation to %s refused\n", qPrintable(m_label),
        url.toDisplayString().toUtf8().constData());
    return false;
}

void ShellPage::answerPermission(const QUrl &securityOrigin, Feature feature)
{
    const bool granted = feature == MediaAudioCapture && isInterfaceOrigin(securityOrigin);
    setFeaturePermission(securityOrigin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void ShellPage::reportRendererEnd(RenderProcessTerminationStatus status, int exitCode)
{
    if (status == NormalTerminationStatus)
        return;
    const std::chrono::milliseconds delay = m_reloadBackoff.nextDelay(ReloadBackoff::Clock::now());
    std::fprintf(stderr, "window \"%s\": renderer process %s (exit code %d); reloading in %lld ms\n",
        qPrintable(m_label), terminationText(status), exitCode, static_cast<long long>(delay.count()));
    QTimer::singleShot(delay, this, [this] { triggerAction(QWebEnginePage::Reload); });
}

} // namespace shell
