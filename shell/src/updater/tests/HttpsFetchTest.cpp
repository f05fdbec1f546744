#include "updater/HttpsFetch.h"
#include "updater/tests/LoopbackHttpsServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

// A download is written out piece by piece, and a slow disk must not let the network thread gather the rest of a
// large answer in memory meanwhile: no piece handed on is larger than the reply's read buffer (1 MiB).
TEST(HttpsFetch, HoldsNoMoreThanItsReadBufferOfAStreamedAnswerWhileTheSinkIsSlow)
{
    LoopbackHttpsServer server;
    const QByteArray body(24 * 1024 * 1024, 'x');
    server.answer("/package.sh",
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(body.size()),
        body);
    QNetworkAccessManager network;
    updater::FetchLimits limits;
    limits.maxBytes = body.size();
    qint64 received = 0;
    qint64 largestPiece = 0;
    bool settled = false;
    QString error;
    updater::HttpsFetch::stream(
        network, QUrl(server.url("/package.sh")), "application/octet-stream", limits,
        [&](QByteArrayView piece) -> std::optional<QString> {
            // The first piece is written slowly, as to a busy disk, while the server sends as fast as it can.
            if (received == 0)
                QThread::msleep(500);
            received += piece.size();
            largestPiece = std::max<qint64>(largestPiece, piece.size());
            return std::nullopt;
        },
        [&](const updater::FetchResult &) { settled = true; },
        [&](const QString &failure) {
            settled = true;
            error = failure;
        });
    QElapsedTimer clock;
    clock.start();
    while (!settled && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(settled) << "after " << received << " bytes";
    EXPECT_EQ(error, QString());
    EXPECT_EQ(received, body.size());
    // The read buffer bounds what the reply holds, but the network stack may fill it past the bound by what one
    // read from the socket brings (1 MiB + 32 KiB was seen on a busy machine); without it the piece is the whole body.
    EXPECT_LE(largestPiece, 2 * 1024 * 1024);
}
