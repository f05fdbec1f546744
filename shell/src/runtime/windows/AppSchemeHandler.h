#pragma once

#include "config/embedded/EmbeddedFiles.h"

#include <QWebEngineUrlSchemeHandler>

namespace shell
{

// Answers app:// requests from the files embedded in the executable; nothing is read from disk.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // The files must outlive the handler.
    explicit AppSchemeHandler(const config::EmbeddedFiles &files, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    const config::EmbeddedFiles &m_files;
};

} // namespace shell
