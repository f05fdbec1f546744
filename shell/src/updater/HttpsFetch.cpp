#include "updater/HttpsFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace updater
{

namespace
{

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

void HttpsFetch::get(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept,
    const FetchLimits &limits, Done done, Failed failed)
{
    auto *fetch = new HttpsFetch(limits, std::move(done), std::move(failed));
    fetch->start(network, url, accept);
}

HttpsFetch::HttpsFetch(const FetchLimits &limits, Done done, Failed failed)
    : m_limits(limits)
    , m_done(std::move(done))
    , m_failed(std::move(failed))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_abortReason = QStringLiteral("no complete answer within %1 s").arg(m_limits.totalTimeout.count() / 1000.0);
        if (m_reply)
            m_reply->abort();
    });
}

void HttpsFetch::start(QNetworkAccessManager &network, const QUrl &url, const QByteArray &accept)
{
    if (!isHttps(url)) {
        fail(QStringLiteral("refused to fetch %1: only https is allowed").arg(url.toDisplayString()));
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    // Each redirect is looked at below before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setTransferTimeout(static_cast<int>(m_limits.stallTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    m_reply = network.get(request);
    m_deadline.start(m_limits.totalTimeout);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (isHttps(target)) {
            emit m_reply->redirectAllowed();
            return;
        }
        m_abortReason = QStringLiteral("refused a redirect to %1: only https is allowed").arg(target.toDisplayString());
        m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_limits.maxBytes) {
            m_abortReason = QStringLiteral("the answer announces %1 bytes, more than the %2 allowed")
                                .arg(announced)
                                .arg(m_limits.maxBytes);
            m_reply->abort();
        }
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
    if (m_body.size() + m_reply->bytesAvailable() > m_limits.maxBytes) {
        m_abortReason = QStringLiteral("the answer is longer than the %1 bytes allowed").arg(m_limits.maxBytes);
        m_reply->abort();
        return;
    }
    m_body += m_reply->readAll();
}

void HttpsFetch::onFinished()
{
    m_deadline.stop();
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
    onReadyRead();
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
        return;
    }
    m_settled = true;
    m_done(FetchResult { status.toInt(), std::move(m_body) });
    deleteLater();
}

void HttpsFetch::fail(const QString &error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_body.clear();
    m_failed(error);
    deleteLater();
}

} // namespace updater
