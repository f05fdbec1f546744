#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace updater
{

// Bounds of one request: a stalled, endless or oversized answer ends it with an error.
struct FetchLimits {
    // No byte (connecting included) for this long ends the request.
    std::chrono::milliseconds stallTimeout { 30000 };
    // The whole request, redirects included, ends after this long.
    std::chrono::milliseconds totalTimeout { 60000 };
    qint64 maxBytes = 1024 * 1024;
    // Redirects followed before the request fails; each must lead somewhere the request has not been.
    int maxRedirects = 5;
};

struct FetchResult {
    int status = 0;
    // Empty when the body went to a sink.
    QByteArray body;
};

// One GET over https with the system's certificate checks. Redirects are followed here, hop by hop: each must be
// https, at most FetchLimits::maxRedirects of them, and one that leads back to a place already asked is a loop. An
// answer that breaks off, or ends short of the length it announced, is a failure, never a body.
// Exactly one of `done` and `failed` runs, once; the fetch deletes itself afterwards.
class HttpsFetch : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const FetchResult &result)>;
    using Failed = std::function<void(const QString &error)>;
    // Takes the next piece of a successful (2xx) answer's body as it arrives; an error text ends the fetch.
    using Sink = std::function<std::optional<QString>(QByteArrayView piece)>;

    // The body is collected and handed to `done`.
    static void get(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept,
        const FetchLimits &limits, Done done, Failed failed);
    // A successful answer's body goes to `sink` piece by piece and is never held whole.
    static void stream(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept,
        const FetchLimits &limits, Sink sink, Done done, Failed failed);

private:
    HttpsFetch(const FetchLimits &limits, Sink sink, Done done, Failed failed);
    void start(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept);
    void send(const QUrl &url);
    void follow(const QUrl &target);
    void onReadyRead();
    void onFinished();
    void fail(const QString &error);
    void abortWith(const QString &reason);

    FetchLimits m_limits;
    Sink m_sink;
    Done m_done;
    Failed m_failed;
    // The fetch is the manager's child and never outlives it.
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_accept;
    // Every place asked so far, the first included.
    QSet<QUrl> m_visited;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    qint64 m_received = 0;
    QString m_abortReason;
    bool m_settled = false;
};

} // namespace updater
