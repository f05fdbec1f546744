#pragma once

#include <QString>
#include <QUrl>

#include <variant>

namespace shell
{

// Where the sign-in window may start: https on the PBX host ("host[:port]", port 443 when absent). From there it
// follows the sign-in page to any https address (an identity provider, for one).
class SignInAddress
{
public:
    explicit SignInAddress(const QString &pbxHost);

    // The start URL, or the error text: "invalid URL: <fault>" when the text is no absolute URL, or a refusal
    // when it is one but not an https address on the PBX host.
    std::variant<QUrl, QString> parse(const QString &text) const;
    bool allows(const QUrl &url) const;
    // Whether the window follows a navigation to `url`: https only.
    static bool mayFollow(const QUrl &url);

    // A page with the start URL's host and path counts as the start page; scheme, port, query and fragment are
    // not compared.
    static bool isStartPage(const QUrl &page, const QUrl &start);

private:
    QString m_pbxHost;
    QString m_hostName;
    int m_port = 443;
};

// Why a text is not an absolute URL, in the URL standard's terms; empty when it is one.
QString urlFault(const QString &text);

} // namespace shell
