/*
 * Builds the UpdaterSettings from the application's configuration: the first configured endpoint,
 * the public key, the version and the package kind. The platform keys are built for linux on
 * x86_64. The system temporary folder becomes tempRoot, and this process's own arguments, without
 * the program name, become the relaunch arguments.
 */
#include "updater/UpdaterSetup.h"

#include "config/AppContext.h"

#include <QCoreApplication>
#include <QDir>

namespace updater
{

namespace
{

QString fromView(std::string_view text)
{
    // The view need not be null-terminated, so its size is passed explicitly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

UpdaterSettings updaterSettingsFor(const config::AppContext &context)
{
    UpdaterSettings settings;
    const auto &endpoints = context.config.updater.endpoints;
    // Exactly one endpoint is configured; none leaves the check failing on an empty address.
    if (!endpoints.empty())
        settings.endpoint = fromView(endpoints.front());
    settings.publicKey = fromView(context.config.updater.publicKey).toUtf8();
    settings.currentVersion = fromView(context.config.version);
    settings.platformKeys
        = platformKeys(QStringLiteral("linux"), QStringLiteral("x86_64"), fromView(context.package.packageKind));
    settings.tempRoot = QDir::tempPath();
    // mid(1) drops the program path, keeping only the arguments given to this run.
    settings.relaunchArguments = QCoreApplication::arguments().mid(1);
    return settings;
}

} // namespace updater
