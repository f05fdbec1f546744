#include "runtime/windows/AppScheme.h"

#include <QWebEngineUrlScheme>

namespace shell
{

void registerAppScheme()
{
    QWebEngineUrlScheme scheme(kAppScheme);
    // Host syntax gives these URLs a host part, which interfaceUrl sets and isInterfaceOrigin
    // checks.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Without SecureScheme the page is no secure context and navigator.mediaDevices is missing.
    scheme.setFlags(
        QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl interfaceUrl(const QString &page)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(kAppScheme));
    url.setHost(QString::fromLatin1(kAppHost));
    url.setPath(QLatin1Char('/') + page);
    return url;
}

bool isInterfaceOrigin(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost)
        && url.port() == -1 && url.userInfo().isEmpty();
}

} // namespace shell
