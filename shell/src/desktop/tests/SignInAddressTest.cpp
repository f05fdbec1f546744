#include "desktop/SignInAddress.h"

#include <gtest/gtest.h>

namespace
{

using shell::SignInAddress;

const SignInAddress kAddress(QStringLiteral("pbx.test:8443"));

std::string outcome(const QString &text)
{
    const auto parsed = kAddress.parse(text);
    if (const auto *error = std::get_if<QString>(&parsed))
        return error->toStdString();
    return "ok " + std::get<QUrl>(parsed).toString().toStdString();
}

TEST(SignInAddress, ParsesAbsoluteAddressesOnThePbxHostOnly)
{
    const std::string refused = "URL not allowed: the sign-in window opens only https addresses on pbx.test:8443";
    const struct {
        const char *text;
        std::string expected;
    } cases[] = {
        { "https://pbx.test:8443/ws", "ok https://pbx.test:8443/ws" },
        { "https://PBX.test:8443/login?next=%2Fws#top", "ok https://pbx.test:8443/login?next=%2Fws#top" },
        { "  https://pbx.test:8443/ws\n", "ok https://pbx.test:8443/ws" },
        { "sign in please", "invalid URL: relative URL without a base" },
        { "/ws", "invalid URL: relative URL without a base" },
        { "", "invalid URL: relative URL without a base" },
        { "https://", "invalid URL: empty host" },
        { "https:///ws", refused }, // extra slashes are skipped: the host is "ws"
        { "https://:8443/ws", "invalid URL: empty host" },
        { "https://pbx.test:99999/ws", "invalid URL: invalid port number" },
        { "https://pbx.test:84a3/ws", "invalid URL: invalid port number" },
        { "https://pbx te st/ws", "invalid URL: invalid domain character" },
        { "https://[::1/ws", "invalid URL: invalid IPv6 address" },
        { "http://pbx.test:8443/ws", refused },
        { "https://pbx.test/ws", refused },
        { "https://pbx.test:8444/ws", refused },
        { "https://evil.test:8443/ws", refused },
        { "https://pbx.test.evil.test:8443/ws", refused },
        { "https://pbx.test:8443@evil.test/ws", refused },
        { "javascript:alert(1)", refused },
        { "file:///etc/passwd", refused },
        { "app://localhost/index.html", refused },
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SignInAddress, DefaultPortIs443)
{
    const SignInAddress address(QStringLiteral("pbx.example"));
    EXPECT_TRUE(address.allows(QUrl(QStringLiteral("https://pbx.example/ws"))));
    EXPECT_TRUE(address.allows(QUrl(QStringLiteral("https://pbx.example:443/ws"))));
    EXPECT_FALSE(address.allows(QUrl(QStringLiteral("https://pbx.example:8443/ws"))));
}

TEST(SignInAddress, StartPageIsTheSameHostAndPath)
{
    const QUrl start(QStringLiteral("https://pbx.test:8443/ws"));
    const struct {
        const char *page;
        bool isStart;
    } cases[] = {
        { "https://pbx.test:8443/ws", true },
        { "https://pbx.test:8443/ws?session=1#done", true },
        { "https://pbx.test:9000/ws", true },
        { "http://PBX.TEST/ws", true },
        { "https://pbx.test:8443/ws/", false },
        { "https://pbx.test:8443/login", false },
        { "https://other.test:8443/ws", false },
        { "about:blank", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInAddress::isStartPage(QUrl(QString::fromUtf8(c.page)), start), c.isStart) << c.page;
    EXPECT_TRUE(SignInAddress::isStartPage(
        QUrl(QStringLiteral("https://pbx.test/")), QUrl(QStringLiteral("https://pbx.test"))));
}

} // namespace
