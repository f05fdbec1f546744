#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace shell
{

// Answers app:// requests from the files embedded in the executable; nothing is read from disk.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit AppSchemeHandler(QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

} // namespace shell
