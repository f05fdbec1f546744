#include "updater/HttpsFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace updater
{

namespace
{

constexpr qint64 kReadBufferSize = 1024 * 1024;

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Network and protocol errors; the others only restate an HTTP status, which the caller judges itself.
bool isTransferError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError
        && (error < QNetworkReply::ContentAccessDenied || error >= QNetworkReply::ProtocolUnknownError)
        && error < QNetworkReply::InternalServerError;
}

} // namespace

void HttpsFetch::get(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept,
    const FetchLimits &limits, Done done, Failed failed)
{
    stream(network, url, accept, limits, {}, std::move(done), std::move(failed));
}

void HttpsFetch::stream(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept,
    const FetchLimits &limits, Sink sink, Done done, Failed failed)
{
    auto *fetch = new HttpsFetch(limits, std::move(sink), std::move(done), std::move(failed));
    // A fetch still running when its manager goes ends with it, and whatever its callbacks hold goes too.
    fetch->setParent(&network);
    fetch->start(network, url, accept);
}

HttpsFetch::HttpsFetch(const FetchLimits &limits, Sink sink, Done done, Failed failed)
    : m_limits(limits)
    , m_sink(std::move(sink))
    , m_done(std::move(done))
    , m_failed(std::move(failed))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        abortWith(QStringLiteral("no complete answer within %1 s").arg(m_limits.totalTimeout.count() / 1000.0));
    });
}

void HttpsFetch::start(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept)
{
    if (!isHttps(url)) {
        fail(QStringLiteral("refused to fetch %1: only https is allowed").arg(url.toDisplayString()));
        return;
    }
    m_network = &network;
    m_accept = accept;
    m_deadline.start(m_limits.totalTimeout);
    send(url);
}

void HttpsFetch::send(const QUrl &url)
{
    m_visited.insert(url);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", m_accept);
    // The body as sent, so that its length can be held against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects are followed by follow(), which looks at each first. Qt's own following, even the kind that asks
    // before each hop, failed from the second hop on with the status of an interim answer (100) in Qt 6.4.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_limits.stallTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    m_reply = m_network->get(request);
    // Without a bound the network thread reads ahead of us as fast as the peer sends, and a large download
    // gathers in memory however promptly each piece is taken; with one it waits for us.
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_limits.maxBytes)
            abortWith(QStringLiteral("the answer announces %1 bytes, more than the %2 allowed")
                          .arg(announced)
                          .arg(m_limits.maxBytes));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpsFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpsFetch::onFinished);
}

void HttpsFetch::onReadyRead()
{
    if (!m_reply || !m_abortReason.isEmpty())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // the body of a redirect that is being followed
    if (m_received + m_reply->bytesAvailable() > m_limits.maxBytes) {
        abortWith(QStringLiteral("the answer is longer than the %1 bytes allowed").arg(m_limits.maxBytes));
        return;
    }
    const QByteArray piece = m_reply->readAll();
    m_received += piece.size();
    if (!m_sink) {
        m_body += piece;
        return;
    }
    // Only a successful answer is the thing asked for; an error page is counted against the limit and dropped.
    if (status >= 200 && status < 300) {
        if (const auto error = m_sink(piece))
            abortWith(*error);
    }
}

void HttpsFetch::onFinished()
{
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // The transfer time-out aborts the reply this way.
        fail(QStringLiteral("no data for %1 s").arg(m_limits.stallTimeout.count() / 1000.0));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        fail(QStringLiteral("request failed: %1").arg(reply->errorString()));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (isRedirect(status.toInt()) && !target.isEmpty()) {
        follow(reply->url().resolved(target));
        return;
    }
    onReadyRead();
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
        return;
    }
    if (isTransferError(reply->error())) {
        fail(QStringLiteral("the answer broke off after %1 bytes: %2").arg(m_received).arg(reply->errorString()));
        return;
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != m_received) {
        fail(QStringLiteral("the answer ended after %1 of the %2 bytes it announced")
                 .arg(m_received)
                 .arg(announced.toLongLong()));
        return;
    }
    m_settled = true;
    m_deadline.stop();
    m_done(FetchResult { status.toInt(), std::move(m_body) });
    deleteLater();
}

void HttpsFetch::follow(const QUrl &target)
{
    if (!isHttps(target)) {
        fail(QStringLiteral("refused a redirect to %1: only https is allowed").arg(target.toDisplayString()));
        return;
    }
    if (m_visited.contains(target)) {
        fail(QStringLiteral("the redirects go round in a loop: %1 was asked already").arg(target.toDisplayString()));
        return;
    }
    if (m_visited.size() > m_limits.maxRedirects) {
        fail(QStringLiteral("more than %1 redirects, the last to %2")
                 .arg(m_limits.maxRedirects)
                 .arg(target.toDisplayString()));
        return;
    }
    send(target);
}

void HttpsFetch::abortWith(const QString &reason)
{
    if (!m_abortReason.isEmpty())
        return;
    m_abortReason = reason;
    if (m_reply)
        m_reply->abort();
}

void HttpsFetch::fail(const QString &error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_deadline.stop();
    m_body.clear();
    m_failed(error);
    deleteLater();
}

} // namespace updater
