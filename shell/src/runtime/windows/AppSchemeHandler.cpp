/*
 * Serves the embedded interface files to the web engine for the app scheme. The path of each GET
 * or HEAD request goes to config::serveRequest, and the body and MIME type it returns become the
 * reply.
 */
#include "runtime/windows/AppSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace shell
{

AppSchemeHandler::AppSchemeHandler(const config::EmbeddedFiles &files, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_files(files)
{
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QByteArray method = job->requestMethod();
    // Any method other than GET or HEAD is denied before the files are consulted.
    if (method != "GET" && method != "HEAD") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The serving rules percent-decode themselves, so hand over the path as it was requested.
    const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    config::ServedFile file = config::serveRequest(m_files, std::string_view(path.constData(), path.size()));

    // The buffer is parented to the job and freed with it. setData copies the bytes, so file may
    // go out of scope once this function returns.
    auto *body = new QBuffer(job);
    body->setData(reinterpret_cast<const char *>(file.body.data()), static_cast<qsizetype>(file.body.size()));
    job->reply(QByteArray::fromStdString(file.mimeType), body);
}

} // namespace shell
