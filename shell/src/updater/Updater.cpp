#include "updater/Updater.h"

#include "updater/MinisignVerifier.h"
#include "updater/UpdateError.h"
#include "updater/UpdatePackage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

namespace updater
{

namespace
{

// Runs `body`, turning an UpdateError into the failure callback.
template <typename Body> void guarded(const Updater::Failed &failed, Body &&body)
{
    try {
        body();
    } catch (const UpdateError &error) {
        failed(error.text());
    }
}

} // namespace

Updater::Updater(UpdaterSettings settings, platform::InstallerStart &installer, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_installer(installer)
{
    // Every hop is checked by HttpsFetch; the manager must not follow anything on its own.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

int Updater::nextHandle()
{
    return ++m_lastHandle;
}

Updater::Update *Updater::findUpdate(int handle)
{
    const auto found = m_updates.find(handle);
    return found == m_updates.end() ? nullptr : &found->second;
}

void Updater::check(std::function<void(std::optional<QJsonObject>)> done, Failed failed)
{
    const auto current = SemanticVersion::parse(m_settings.currentVersion);
    if (!current) {
        failed(QStringLiteral("the running version is not a semantic version"));
        return;
    }
    QPointer<Updater> self(this);
    HttpsFetch::get(
        m_network, QUrl(m_settings.endpoint, QUrl::StrictMode), "application/json", m_settings.manifestLimits,
        [self, current = *current, done, failed](const FetchResult &result) {
            if (!self)
                return;
            guarded(failed, [&] {
                if (result.status == 204) {
                    done(std::nullopt);
                    return;
                }
                if (result.status < 200 || result.status > 299)
                    throw UpdateError(QStringLiteral("the update server answered %1").arg(result.status));
                UpdateManifest manifest = UpdateManifest::parse(result.body, self->m_settings.platformKeys);
                if (manifest.parsedVersion <= current) {
                    done(std::nullopt);
                    return;
                }
                const int handle = self->nextHandle();
                const QJsonObject update { { QStringLiteral("rid"), handle },
                    { QStringLiteral("currentVersion"), self->m_settings.currentVersion },
                    { QStringLiteral("version"), manifest.version }, { QStringLiteral("date"), manifest.pubDate },
                    { QStringLiteral("body"), manifest.notes }, { QStringLiteral("rawJson"), manifest.raw } };
                self->m_updates.emplace(handle, Update { std::move(manifest), 0 });
                done(update);
            });
        },
        failed);
}

void Updater::download(int updateHandle, std::function<void(int)> done, Failed failed)
{
    const Update *update = findUpdate(updateHandle);
    if (!update) {
        failed(QStringLiteral("no update with handle %1").arg(updateHandle));
        return;
    }
    QPointer<Updater> self(this);
    HttpsFetch::get(
        m_network, QUrl(update->manifest.url, QUrl::StrictMode), "application/octet-stream", m_settings.packageLimits,
        [self, updateHandle, done, failed](const FetchResult &result) {
            if (!self)
                return;
            guarded(failed, [&] {
                Update *update = self->findUpdate(updateHandle);
                if (!update)
                    throw UpdateError(QStringLiteral("the update was released during its download"));
                if (result.status < 200 || result.status > 299)
                    throw UpdateError(QStringLiteral("the update server answered %1").arg(result.status));
                verifyMinisign(MinisignPublicKey::fromFileBase64(self->m_settings.publicKey), result.body,
                    update->manifest.signature.toUtf8(), update->manifest.version);
                // A second download of the same update replaces the first.
                if (update->bytesHandle)
                    self->m_packages.erase(update->bytesHandle);
                update->bytesHandle = self->nextHandle();
                self->m_packages.emplace(update->bytesHandle, result.body);
                done(update->bytesHandle);
            });
        },
        failed);
}

void Updater::install(int updateHandle, int bytesHandle, std::function<void()> done, Failed failed)
{
    guarded(failed, [&] {
        if (!findUpdate(updateHandle))
            throw UpdateError(QStringLiteral("no update with handle %1").arg(updateHandle));
        const auto package = m_packages.find(bytesHandle);
        if (package == m_packages.end())
            throw UpdateError(QStringLiteral("no downloaded package with handle %1").arg(bytesHandle));

        QStringList arguments { QStringLiteral("--update"), QStringLiteral("--wait-pid"),
            QString::number(QCoreApplication::applicationPid()), QStringLiteral("--relaunch"), QStringLiteral("--") };
        arguments += m_settings.relaunchArguments;
        startSetupProgram(package->second, m_settings.tempRoot, m_installer, arguments);
        done();
        emit installStarted();
    });
}

bool Updater::release(int handle)
{
    if (const auto update = m_updates.find(handle); update != m_updates.end()) {
        m_packages.erase(update->second.bytesHandle);
        m_updates.erase(update);
        return true;
    }
    return m_packages.erase(handle) > 0;
}

} // namespace updater
