#include "AppSchemeHandler.h"

#include "EmbeddedFiles.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace shell
{

AppSchemeHandler::AppSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QByteArray method = job->requestMethod();
    if (method != "GET" && method != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The serving rules percent-decode themselves, so hand over the path as it was requested.
    const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    config::ServedFile file = config::serve_request(std::string_view(path.constData(), path.size()));

    auto *body = new QBuffer(job);
    body->setData(reinterpret_cast<const char *>(file.body.data()), static_cast<qsizetype>(file.body.size()));
    job->reply(QByteArray::fromStdString(file.mimeType), body);
}

} // namespace shell
