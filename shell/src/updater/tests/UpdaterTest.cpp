/*
 * Tests updater::Updater against local servers by checking for an update, downloading its package
 * and releasing it. The helpers turn the callback-based check and download calls into blocking
 * calls: they run the Qt event loop until a callback sets a settled flag or a time limit passes.
 * Each test points the endpoint at a loopback server and sets that server's answer (head and body)
 * for each path before the call. It then asserts on the error text, on the offered update, or on
 * what is left in a per-test temporary directory. Download tests first offer an update to get its
 * "rid" handle, then download against that handle, then release it.
 */
#include "updater/Updater.h"
#include "platform/fakes/FakeInstallerStart.h"
#include "updater/tests/LoopbackHttpsServer.h"
#include "updater/tests/MinisignTool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace
{

// Filled by whichever check callback fires; settled stays false if neither fires in time, so tests
// assert on it before trusting error or update.
struct CheckOutcome {
    bool settled = false;
    QString error;
    std::optional<QJsonObject> update;
};

// The flag is taken by reference so that callbacks run inside processEvents can set it. On timeout
// this returns without a signal, and the caller must read settled.
void waitFor(const bool &settled, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!settled && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Both lambdas capture the local outcome by reference, and waitFor keeps this frame alive while
// they are expected to run.
CheckOutcome checkAndWait(updater::Updater &updater, std::chrono::milliseconds limit)
{
    CheckOutcome outcome;
    // The success callback gets an empty optional when the manifest offers nothing newer, and a
    // JSON object when it does.
    updater.check(
        [&](const std::optional<QJsonObject> &update) {
            outcome.settled = true;
            outcome.update = update;
        },
        [&](const QString &error) {
            outcome.settled = true;
            outcome.error = error;
        });
    waitFor(outcome.settled, limit);
    return outcome;
}

// bytesHandle stays 0 unless the success callback runs, so a non-zero value shows a handle was
// returned.
struct DownloadOutcome {
    bool settled = false;
    QString error;
    int bytesHandle = 0;
};

// Uses a fixed 10 s limit, well above the 2 s package stall timeout the fixture sets.
DownloadOutcome downloadAndWait(updater::Updater &updater, int updateHandle)
{
    DownloadOutcome outcome;
    updater.download(
        updateHandle,
        [&](int bytesHandle) {
            outcome.settled = true;
            outcome.bytesHandle = bytesHandle;
        },
        [&](const QString &error) {
            outcome.settled = true;
            outcome.error = error;
        });
    waitFor(outcome.settled, 10s);
    return outcome;
}

// The network layer notices the closed connection, or the length check does.
const QRegularExpression kCutShort(QStringLiteral("broke off after|ended after"));

// Content-Length is given apart from the body, so a test can announce more bytes than it sends, as
// in manifest.size() + 10.
QByteArray okHead(qint64 contentLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + QByteArray::number(contentLength);
}

// A redirect to `location` with no body.
QByteArray redirectHead(const QByteArray &location, int status = 302)
{
    // The status defaults to 302; the redirect test passes 301, 302, 303, 307 and 308 in turn.
    return "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0";
}

// The one platform key matches settingsFor's platformKeys. Values go in through arg without JSON
// escaping, so they must hold no quotes or backslashes. The default url and signature only matter
// to tests that download, and those pass real ones.
QByteArray manifestFor(const QString &version, const QString &url = QStringLiteral("https://127.0.0.1:9/p"),
    const QByteArray &signature = "s")
{
    return QStringLiteral(R"({"version":"%1","platforms":{"linux-x86_64":{"url":"%2","signature":"%3"}}})")
        .arg(version, url, QString::fromLatin1(signature))
        .toUtf8();
}

// Version 0.1.10 is the baseline the offer test compares against. A 500 ms stall and a 5 s total
// timeout keep failing checks short.
updater::UpdaterSettings settingsFor(const QString &endpoint, const QString &tempRoot)
{
    updater::UpdaterSettings settings;
    settings.endpoint = endpoint;
    settings.currentVersion = QStringLiteral("0.1.10");
    settings.platformKeys = { QStringLiteral("linux-x86_64") };
    settings.tempRoot = tempRoot;
    settings.manifestLimits.stallTimeout = 500ms;
    settings.manifestLimits.totalTimeout = 5s;
    return settings;
}

} // namespace

// Plain http, another scheme, a relative path and an empty string must all be refused with "only
// https". Nothing may reach the installer.
TEST(Updater, RefusesAnEndpointThatIsNotHttps)
{
    QTemporaryDir temp;
    platform::FakeInstallerStart installer;
    for (const char *endpoint :
        { "http://127.0.0.1:9/latest.json", "ftp://127.0.0.1/latest.json", "latest.json", "" }) {
        updater::Updater updater(settingsFor(QString::fromLatin1(endpoint), temp.path()), installer);
        const CheckOutcome outcome = checkAndWait(updater, 2s);
        ASSERT_TRUE(outcome.settled) << endpoint;
        EXPECT_TRUE(outcome.error.contains("only https")) << endpoint << ": " << outcome.error.toStdString();
    }
    EXPECT_EQ(installer.started.size(), 0u);
}

// Only the updater's own limits can end this check. Finishing in under 3 s, below the 5 s total
// timeout, shows a shorter limit ended it.
TEST(Updater, GivesUpOnAServerThatNeverAnswers)
{
    // Accepts the connection and stays silent: the TLS handshake never completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Collecting the accepted sockets proves a connection was really made, so the failure is not a
    // refused connect.
    std::vector<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.push_back(silent.nextPendingConnection()); });

    QTemporaryDir temp;
    platform::FakeInstallerStart installer;
    updater::Updater updater(
        settingsFor(QStringLiteral("https://127.0.0.1:%1/latest.json").arg(silent.serverPort()), temp.path()),
        installer);
    QElapsedTimer clock;
    clock.start();
    const CheckOutcome outcome = checkAndWait(updater, 4s);
    ASSERT_TRUE(outcome.settled);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(held.empty());
    // A failed check must write nothing under tempRoot.
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
}

TEST(Updater, OffersOnlyAVersionAboveTheRunningOne)
{
    LoopbackHttpsServer server;
    QTemporaryDir temp;
    platform::FakeInstallerStart installer;
    updater::Updater updater(settingsFor(server.url("/latest.json"), temp.path()), installer);
    // 0.1.10+build.2 and 0.1.10-rc.1 share the running core 0.1.10: the first differs only in
    // build data, and the second is a pre-release, so neither is above it. 0.1.11-rc.1 is offered
    // because its core, 0.1.11, is higher.
    const struct {
        const char *version;
        bool offered;
    } cases[] = {
        { "0.1.10", false },
        { "0.1.10+build.2", false },
        { "0.1.10-rc.1", false },
        { "0.1.9", false },
        { "0.0.99", false },
        { "0.1.11-rc.1", true },
        { "0.1.11", true },
        { "1.0.0", true },
    };
    // One Updater serves every case; each pass replaces the answer for /latest.json before
    // checking again.
    for (const auto &c : cases) {
        const QByteArray manifest = manifestFor(QString::fromLatin1(c.version));
        server.answer("/latest.json", okHead(manifest.size()), manifest);
        const CheckOutcome outcome = checkAndWait(updater, 5s);
        ASSERT_TRUE(outcome.settled) << c.version;
        EXPECT_EQ(outcome.error, QString()) << c.version;
        EXPECT_EQ(outcome.update.has_value(), c.offered) << c.version;
    }
}

TEST(Updater, RefusesAManifestThatEndsShortOfItsLength)
{
    LoopbackHttpsServer server;
    QTemporaryDir temp;
    platform::FakeInstallerStart installer;
    updater::Updater updater(settingsFor(server.url("/latest.json"), temp.path()), installer);
    const QByteArray manifest = manifestFor(QStringLiteral("0.1.11"));
    // Whole JSON, but the connection closes before the length the server announced.
    server.answer("/latest.json", okHead(manifest.size() + 10), manifest);
    const CheckOutcome outcome = checkAndWait(updater, 5s);
    ASSERT_TRUE(outcome.settled);
    EXPECT_FALSE(outcome.update.has_value());
    EXPECT_TRUE(outcome.error.contains(kCutShort)) << outcome.error.toStdString();
}

TEST(Updater, FollowsHttpsRedirectsUpToTheLimitAndNoLoop)
{
    LoopbackHttpsServer server;
    QTemporaryDir temp;
    platform::FakeInstallerStart installer;
    updater::Updater updater(settingsFor(server.url("/latest.json"), temp.path()), installer);
    const QByteArray manifest = manifestFor(QStringLiteral("0.1.11"));
    server.answer("/manifest.json", okHead(manifest.size()), manifest);
    // origin is the server's base URL, used for absolute redirect targets; plainOrigin is the same
    // host with http:.
    const QByteArray origin = server.url("").toLatin1();
    const QByteArray plainOrigin = QByteArray(origin).replace("https:", "http:");
    const struct {
        const char *name;
        // Where /latest.json, /1, /2 ... send the request on, in turn.
        std::vector<QByteArray> locations;
        const char *error; // none: the update is offered
    } cases[] = {
        { "one hop", { "/manifest.json" }, nullptr },
        { "two hops, one of them absolute", { "/1", origin + "/manifest.json" }, nullptr },
        { "each kind of redirect", { "/1", "/2", "/3", "/4", "/manifest.json" }, nullptr },
        { "one hop more than allowed", { "/1", "/2", "/3", "/4", "/5", "/manifest.json" }, "more than 5 redirects" },
        { "a loop", { "/1", "/2", "/latest.json" }, "loop: " },
        { "a hop back to the same place", { "/latest.json" }, "loop: " },
        { "plain http on the second hop", { "/1", plainOrigin + "/manifest.json" }, "only https" },
        { "another scheme on the second hop", { "/1", "ftp://127.0.0.1/manifest.json" }, "only https" },
    };
    // Hop i uses kinds[i % 5]. For "each kind of redirect", /latest.json→/1 is 301, then 302, 303,
    // 307, and /4→/manifest.json is 308: five redirects, still allowed. The six-hop case wraps
    // back to 301 and must fail.
    const int kinds[] = { 301, 302, 303, 307, 308 };
    for (const auto &c : cases) {
        for (std::size_t i = 0; i < c.locations.size(); ++i) {
            // Hop 0 answers /latest.json, and hop i answers "/i". Paths set by earlier cases stay
            // registered but are not reached, because each case rewrites every path on its own
            // chain.
            const QByteArray from = i == 0 ? QByteArray("/latest.json") : "/" + QByteArray::number(qulonglong(i));
            server.answer(from, redirectHead(c.locations[i], kinds[i % std::size(kinds)]), {});
        }
        const CheckOutcome outcome = checkAndWait(updater, 5s);
        ASSERT_TRUE(outcome.settled) << c.name;
        if (!c.error) {
            EXPECT_EQ(outcome.error, QString()) << c.name;
            EXPECT_TRUE(outcome.update.has_value()) << c.name;
        } else {
            EXPECT_FALSE(outcome.update.has_value()) << c.name;
            EXPECT_TRUE(outcome.error.contains(QLatin1String(c.error)))
                << c.name << ": " << outcome.error.toStdString();
        }
    }
}

// Member order matters: server, temp and signer are declared before updater, so they exist when
// updater's initializer calls server.url, temp.path and signer.publicKeyBase64.
class UpdaterDownload : public testing::Test
{
protected:
    // Offers 0.1.11 with the package at /package.sh signed by `signature`; returns the update's handle.
    int offer(const QByteArray &signature)
    {
        const QByteArray manifest = manifestFor(QStringLiteral("0.1.11"), server.url("/package.sh"), signature);
        server.answer("/latest.json", okHead(manifest.size()), manifest);
        const CheckOutcome outcome = checkAndWait(updater, 5s);
        EXPECT_TRUE(outcome.update.has_value()) << outcome.error.toStdString();
        // The handle is the offered object's rid field. The fallback 0 only follows a failure that
        // EXPECT has already recorded.
        return outcome.update ? outcome.update->value("rid").toInt() : 0;
    }

    // An empty list means every download folder was removed.
    QStringList leftInTemp() const { return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The package is 17 + 204800 = 204817 bytes, under maxBytes of 262144. overLimit adds another
    // 262144 bytes, giving 466961, which is over.
    static updater::UpdaterSettings settings(const QString &endpoint, const QString &tempRoot, const QByteArray &key)
    {
        updater::UpdaterSettings settings = settingsFor(endpoint, tempRoot);
        settings.publicKey = key;
        settings.packageLimits.stallTimeout = 2s;
        settings.packageLimits.maxBytes = 256 * 1024;
        return settings;
    }

    LoopbackHttpsServer server;
    QTemporaryDir temp;
    MinisignTool signer;
    platform::FakeInstallerStart installer;
    updater::Updater updater { settings(server.url("/latest.json"), temp.path(), signer.publicKeyBase64()), installer };
    const QByteArray package = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(200 * 1024, '#');
};

TEST_F(UpdaterDownload, WritesTheVerifiedPackageToAPrivateFileUntilItIsReleased)
{
    // Signs with both values of the legacy flag. Each pass releases its update, so the second
    // starts from an empty temp directory, as folders.size() == 1 requires.
    for (bool legacy : { false, true }) {
        const int update = offer(signer.sign(package, QStringLiteral("version:0.1.11"), legacy));
        server.answer("/package.sh", okHead(package.size()), package);
        const DownloadOutcome outcome = downloadAndWait(updater, update);
        ASSERT_TRUE(outcome.settled);
        ASSERT_EQ(outcome.error, QString()) << "legacy " << legacy;
        const QStringList folders = leftInTemp();
        ASSERT_EQ(folders.size(), 1);
        // The download lands as a file named setup in the single folder the updater created under
        // tempRoot.
        QFile file(QDir(temp.path()).filePath(folders[0] + "/setup"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), package);
        // release must report success and remove the whole folder, not just the file.
        EXPECT_TRUE(updater.release(update));
        EXPECT_EQ(leftInTemp(), QStringList());
    }
}

TEST_F(UpdaterDownload, FetchesAPackageBehindTwoRedirects)
{
    const QByteArray signature = signer.sign(package, QStringLiteral("version:0.1.11"));
    // The chain is /moved (301, relative) to /moved-again (307, absolute) to /package.sh: two
    // redirects before the body.
    const QByteArray manifest = manifestFor(QStringLiteral("0.1.11"), server.url("/moved"), signature);
    server.answer("/latest.json", okHead(manifest.size()), manifest);
    server.answer("/moved", redirectHead("/moved-again", 301), {});
    server.answer("/moved-again", redirectHead(server.url("/package.sh").toLatin1(), 307), {});
    server.answer("/package.sh", okHead(package.size()), package);
    const CheckOutcome offered = checkAndWait(updater, 5s);
    ASSERT_TRUE(offered.update.has_value()) << offered.error.toStdString();
    const DownloadOutcome outcome = downloadAndWait(updater, offered.update->value("rid").toInt());
    ASSERT_TRUE(outcome.settled);
    EXPECT_EQ(outcome.error, QString());
    EXPECT_NE(outcome.bytesHandle, 0);
}

TEST_F(UpdaterDownload, LeavesNothingOnDiskForADownloadItRefuses)
{
    // Changing the last byte after signing keeps the length, so only signature verification can
    // catch it.
    QByteArray tampered = package;
    tampered[tampered.size() - 1] = 'x';
    const QByteArray overLimit = package + QByteArray(256 * 1024, '#');
    const QByteArray signature = signer.sign(package, QStringLiteral("version:0.1.11"));
    // "cut short" sends 1000 bytes fewer than announced. The unannounced case has no
    // Content-Length, so the limit must be hit while reading. The announced case can be refused
    // from the header alone. The error page checks that a non-200 status is refused.
    const struct {
        const char *name;
        QByteArray head;
        QByteArray body;
        QRegularExpression error;
    } cases[] = {
        { "cut short", okHead(package.size()), package.left(package.size() - 1000), kCutShort },
        { "over the limit, unannounced", "HTTP/1.1 200 OK", overLimit, QRegularExpression("longer than") },
        { "over the limit, announced", okHead(overLimit.size()), overLimit, QRegularExpression("announces") },
        { "a tampered byte", okHead(tampered.size()), tampered, QRegularExpression("does not match") },
        { "an error page", "HTTP/1.1 500 Oops\r\nContent-Length: 2", "no", QRegularExpression("answered 500") },
    };
    for (const auto &c : cases) {
        const int update = offer(signature);
        server.answer("/package.sh", c.head, c.body);
        const DownloadOutcome outcome = downloadAndWait(updater, update);
        ASSERT_TRUE(outcome.settled) << c.name;
        EXPECT_TRUE(outcome.error.contains(c.error)) << c.name << ": " << outcome.error.toStdString();
        EXPECT_EQ(leftInTemp(), QStringList()) << c.name;
        // Each case's handle is released; the result is not checked, since a refused download is
        // expected to leave nothing on disk.
        updater.release(update);
    }
}
