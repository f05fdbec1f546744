#include "updater/Updater.h"
#include "platform/fakes/FakeInstallerStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace
{

struct CheckOutcome {
    bool settled = false;
    QString error;
};

CheckOutcome checkAndWait(updater::Updater &updater, std::chrono::milliseconds limit)
{
    CheckOutcome outcome;
    updater.check([&](const std::optional<QJsonObject> &) { outcome.settled = true; },
        [&](const QString &error) {
            outcome.settled = true;
            outcome.error = error;
        });
    QElapsedTimer clock;
    clock.start();
    while (!outcome.settled && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return outcome;
}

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

TEST(Updater, GivesUpOnAServerThatNeverAnswers)
{
    // Accepts the connection and stays silent: the TLS handshake never completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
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
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
}
