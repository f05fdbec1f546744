/*
 * Implements a shell window's page. Every navigation goes through the window's policy, and
 * permission requests are answered by origin. File-system and protocol-handler requests are
 * refused. A failed interface load and an abnormal renderer end each schedule one delayed reload.
 * Both reload paths share one ReloadBackoff and the m_reloadPending flag, so while a reload waits
 * neither path schedules another. The pause grows only with the crashes or failures that actually
 * schedule one.
 */
#include "runtime/windows/ShellPage.h"

#include "runtime/windows/AppScheme.h"

#include <QTimer>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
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
    // Reached only for a status outside the four named ones.
    return "ended";
}

} // namespace

// Frames are judged like the main frame, so the frame flag is ignored.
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
    // Rejected outright: no window may ask for file access or register as a protocol handler.
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool ShellPage::showsOwnFiles() const
{
    return isInterfaceOrigin(url());
}

void ShellPage::retryFailedLoads()
{
    connect(this, &QWebEnginePage::loadingChanged, this, &ShellPage::retryLoad);
}

void ShellPage::retryLoad(const QWebEngineLoadingInfo &info)
{
    // A stopped load (another navigation came first) is no failure; addresses off the interface are refused anyway.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !isInterfaceOrigin(info.url()) || m_reloadPending)
        return;
    // Set before the timer starts and cleared when it fires, so a renderer crash in the meantime
    // does not add a second reload.
    m_reloadPending = true;
    const std::chrono::milliseconds delay = m_reloadBackoff.nextDelay(ReloadBackoff::Clock::now());
    std::fprintf(stderr, "window \"%s\": %s failed to load (%s); loading it again in %lld ms\n", qPrintable(m_label),
        info.url().toDisplayString().toUtf8().constData(), info.errorString().toUtf8().constData(),
        static_cast<long long>(delay.count()));
    // The URL is captured by value, and with the page as context the timer is dropped if the page
    // is destroyed first.
    QTimer::singleShot(delay, this, [this, url = info.url()] {
        m_reloadPending = false;
        load(url);
    });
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
    // Only the microphone is granted, and only for the interface origin; every other feature or
    // origin is denied.
    const bool granted = feature == MediaAudioCapture && isInterfaceOrigin(securityOrigin);
    setFeaturePermission(securityOrigin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void ShellPage::reportRendererEnd(RenderProcessTerminationStatus status, int exitCode)
{
    if (status == NormalTerminationStatus)
        return;
    // A renderer that dies during a load also fails that load: one reload for both.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    const std::chrono::milliseconds delay = m_reloadBackoff.nextDelay(ReloadBackoff::Clock::now());
    std::fprintf(stderr, "window \"%s\": renderer process %s (exit code %d); reloading in %lld ms\n",
        qPrintable(m_label), terminationText(status), exitCode, static_cast<long long>(delay.count()));
    QTimer::singleShot(delay, this, [this] {
        m_reloadPending = false;
        // Reload repeats the current document, unlike retryLoad's load(url) of the failed address.
        triggerAction(QWebEnginePage::Reload);
    });
}

} // namespace shell
