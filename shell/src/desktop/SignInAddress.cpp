#include "desktop/SignInAddress.h"

namespace shell
{

namespace
{

bool isSpecialScheme(const QString &scheme)
{
    static const QStringList special { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
        QStringLiteral("wss"), QStringLiteral("ftp") };
    return special.contains(scheme);
}

bool isSchemeChar(QChar c, bool first)
{
    const bool alpha
        = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    if (first)
        return alpha;
    return alpha || c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The URL standard strips leading and trailing C0 controls and spaces, and drops tabs and newlines.
QString cleaned(const QString &text)
{
    QString result;
    for (QChar c : text) {
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            result.append(c);
    }
    qsizetype begin = 0, end = result.size();
    while (begin < end && result.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && result.at(end - 1).unicode() <= 0x20)
        --end;
    return result.mid(begin, end - begin);
}

QString hostFault(const QString &host)
{
    if (host.isEmpty())
        return QStringLiteral("empty host");
    if (host.startsWith(QLatin1Char('['))) {
        const QUrl probe(QStringLiteral("https://") + host + QLatin1Char('/'), QUrl::StrictMode);
        return host.endsWith(QLatin1Char(']')) && probe.isValid() ? QString() : QStringLiteral("invalid IPv6 address");
    }
    static const QString forbidden = QStringLiteral(" #%/:<>?@[\\]^|");
    for (QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            return QStringLiteral("invalid domain character");
    }
    if (QUrl::toAce(host).isEmpty())
        return QStringLiteral("invalid international domain name");
    return {};
}

} // namespace

QString urlFault(const QString &input)
{
    const QString text = cleaned(input);
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(':')) {
            colon = i;
            break;
        }
        if (!isSchemeChar(text.at(i), i == 0))
            break;
    }
    if (colon <= 0)
        return QStringLiteral("relative URL without a base");
    const QString scheme = text.left(colon).toLower();
    if (!isSpecialScheme(scheme))
        return {}; // any other scheme takes an opaque or authority-less rest

    QString rest = text.mid(colon + 1);
    qsizetype start = 0;
    while (start < rest.size() && (rest.at(start) == QLatin1Char('/') || rest.at(start) == QLatin1Char('\\')))
        ++start;
    rest = rest.mid(start);
    qsizetype end = 0;
    while (end < rest.size() && !QStringLiteral("/\\?#").contains(rest.at(end)))
        ++end;
    QString authority = rest.left(end);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);

    QString host = authority;
    QString port;
    const qsizetype bracket = authority.lastIndexOf(QLatin1Char(']'));
    const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
    if (portColon > bracket) {
        host = authority.left(portColon);
        port = authority.mid(portColon + 1);
    }
    if (const QString fault = hostFault(host); !fault.isEmpty())
        return fault;
    if (!port.isEmpty()) {
        bool numeric = true;
        for (QChar c : port)
            numeric = numeric && c.isDigit() && c.unicode() < 0x80;
        if (!numeric || port.size() > 5 || port.toInt() > 65535)
            return QStringLiteral("invalid port number");
    }
    return {};
}

SignInAddress::SignInAddress(const QString &pbxHost)
    : m_pbxHost(pbxHost)
{
    const QUrl parsed(QStringLiteral("https://") + pbxHost + QLatin1Char('/'));
    m_hostName = parsed.host();
    m_port = parsed.port(443);
}

std::variant<QUrl, QString> SignInAddress::parse(const QString &text) const
{
    if (const QString fault = urlFault(text); !fault.isEmpty())
        return QStringLiteral("invalid URL: ") + fault;
    const QUrl url(cleaned(text));
    if (!url.isValid())
        return QStringLiteral("invalid URL: ") + url.errorString();
    if (!allows(url))
        return QStringLiteral("URL not allowed: the sign-in window opens only https addresses on ") + m_pbxHost;
    return url;
}

bool SignInAddress::allows(const QUrl &url) const
{
    return url.scheme() == QLatin1String("https") && url.host() == m_hostName && url.port(443) == m_port;
}

bool SignInAddress::mayFollow(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

bool SignInAddress::isStartPage(const QUrl &page, const QUrl &start)
{
    // An http(s) URL without a path has the path "/".
    const auto path = [](const QUrl &url) {
        const QString encoded = url.path(QUrl::FullyEncoded);
        return encoded.isEmpty() && !url.host().isEmpty() ? QStringLiteral("/") : encoded;
    };
    return page.host() == start.host() && path(page) == path(start);
}

} // namespace shell
