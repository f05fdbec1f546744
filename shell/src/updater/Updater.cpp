/*
 * Runs the updater's steps behind numeric handles. check fetches the manifest and, when its
 * version is newer than the running one, stores it under a new update handle. download reads that
 * update's signature first, then streams the package into a PackageFile while each piece also goes
 * to the signature check, and stores the verified package under a bytes handle. install starts
 * that package's setup program. Both kinds of handle come from one counter, so release can tell
 * them apart by which map holds them, and fetch callbacks that arrive after the Updater is gone
 * are dropped through QPointer.
 */
#include "updater/Updater.h"

#include "updater/MinisignVerifier.h"
#include "updater/UpdateError.h"
#include "updater/UpdatePackage.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QUrl>

namespace updater
{

namespace
{

// Runs `body`, turning an UpdateError into the failure callback.
template <typename Body> void guarded(const Updater::Failed &failed, Body &&body)
{
    // Only UpdateError becomes a failure callback; any other exception passes on to the caller.
    try {
        body();
    } catch (const UpdateError &error) {
        failed(error.text());
    }
}

// A prehashed signature was checked piece by piece as the package arrived; a legacy one covers the bytes
// themselves, which are mapped from the file rather than read into memory.
void verifyPackage(MinisignCheck &check, const PackageFile &package)
{
    // Every piece was already hashed by addPiece during the fetch.
    if (check.prehashed()) {
        check.verifyPieces();
        return;
    }
    QFile file(package.path());
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("cannot read the update package: %1").arg(file.errorString()));
    // The whole file is mapped at once; a failed map is reported like a failed read.
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        throw UpdateError(QStringLiteral("cannot read the update package: %1").arg(file.errorString()));
    check.verifyWhole(QByteArrayView(mapped, file.size()));
    file.unmap(const_cast<uchar *>(mapped));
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

// Handles start at 1, so a bytesHandle of 0 in Update means no package has been downloaded.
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
    // An unparsable running version fails the check before any request is made.
    const auto current = SemanticVersion::parse(m_settings.currentVersion);
    if (!current) {
        failed(QStringLiteral("the running version is not a semantic version"));
        return;
    }
    QPointer<Updater> self(this);
    HttpsFetch::get(
        m_network, QUrl(m_settings.endpoint, QUrl::StrictMode), "application/json", m_settings.manifestLimits,
        [self, current = *current, done, failed](const FetchResult &result) {
            // If the Updater was destroyed while the request ran, the result is dropped.
            if (!self)
                return;
            guarded(failed, [&] {
                // A 204 answer means no update and is handled before the 2xx check.
                if (result.status == 204) {
                    done(std::nullopt);
                    return;
                }
                if (result.status < 200 || result.status > 299)
                    throw UpdateError(QStringLiteral("the update server answered %1").arg(result.status));
                UpdateManifest manifest = UpdateManifest::parse(result.body, self->m_settings.platformKeys);
                // Only a strictly newer version is offered: with 1.2.0 running, a manifest at
                // 1.2.0 or 1.2.0-rc.1 gives nothing and 1.2.1 gives an update.
                if (manifest.parsedVersion <= current) {
                    done(std::nullopt);
                    return;
                }
                // This handle is the "rid" the page passes back to download and install.
                const int handle = self->nextHandle();
                const QJsonObject update { { QStringLiteral("rid"), handle },
                    { QStringLiteral("currentVersion"), self->m_settings.currentVersion },
                    { QStringLiteral("version"), manifest.version }, { QStringLiteral("date"), manifest.pubDate },
                    { QStringLiteral("body"), manifest.notes }, { QStringLiteral("rawJson"), manifest.raw } };
                // Each check that finds a newer version adds another entry; earlier ones stay
                // until released.
                self->m_updates.emplace(handle, Update { std::move(manifest), 0 });
                done(update);
            });
        },
        failed);
}

void Updater::download(int updateHandle, std::function<void(int)> done, Failed failed)
{
    guarded(failed, [&] {
        // This pointer is used only before the fetch starts; the completion looks the update up
        // again because it may be released meanwhile.
        const Update *update = findUpdate(updateHandle);
        if (!update)
            throw UpdateError(QStringLiteral("no update with handle %1").arg(updateHandle));
        // The signature is read before the first byte is fetched: one that cannot hold costs no download.
        auto check = std::make_shared<MinisignCheck>(MinisignPublicKey::fromFileBase64(m_settings.publicKey),
            update->manifest.signature.toUtf8(), update->manifest.version);
        // Shared with the fetch's callbacks: the folder goes with them unless the package is kept below.
        auto package
            = std::make_shared<std::unique_ptr<PackageFile>>(std::make_unique<PackageFile>(m_settings.tempRoot));
        // A refused package is gone from disk before the refusal is reported.
        const Failed refused = [package, failed](const QString &error) {
            package->reset();
            // The reset drops the PackageFile, whose destructor removes the folder, before the
            // failure is reported.
            failed(error);
        };

        QPointer<Updater> self(this);
        HttpsFetch::stream(
            m_network, QUrl(update->manifest.url, QUrl::StrictMode), "application/octet-stream",
            m_settings.packageLimits,
            [check, package](QByteArrayView piece) {
                // Each piece is hashed before it is written; write's error text, if any, is what
                // this callback returns to HttpsFetch.
                check->addPiece(piece);
                return (*package)->write(piece);
            },
            [self, updateHandle, check, package, done, refused](const FetchResult &result) {
                // With the Updater gone, the package folder goes when the last copy of the shared
                // pointer is dropped.
                if (!self)
                    return;
                guarded(refused, [&] {
                    Update *update = self->findUpdate(updateHandle);
                    if (!update)
                        throw UpdateError(QStringLiteral("the update was released during its download"));
                    if (result.status < 200 || result.status > 299)
                        throw UpdateError(QStringLiteral("the update server answered %1").arg(result.status));
                    (*package)->finish();
                    // The signature is checked only after the file is closed whole and its first
                    // line has matched.
                    verifyPackage(*check, **package);
                    // A second download of the same update replaces the first.
                    if (update->bytesHandle)
                        self->m_packages.erase(update->bytesHandle);
                    // Recording the bytes handle in the update lets releasing the update release
                    // its package too.
                    update->bytesHandle = self->nextHandle();
                    // The move leaves the shared pointer empty, so the folder now belongs to
                    // m_packages and survives the callbacks.
                    self->m_packages.emplace(update->bytesHandle, std::move(*package));
                    done(update->bytesHandle);
                });
            },
            refused);
    });
}

void Updater::install(int updateHandle, int bytesHandle, std::function<void()> done, Failed failed)
{
    guarded(failed, [&] {
        // The update handle must still be known, besides the package handle.
        if (!findUpdate(updateHandle))
            throw UpdateError(QStringLiteral("no update with handle %1").arg(updateHandle));
        const auto package = m_packages.find(bytesHandle);
        if (package == m_packages.end())
            throw UpdateError(QStringLiteral("no downloaded package with handle %1").arg(bytesHandle));

        // With pid 4321 and relaunch arguments ["--flag"], the setup program gets "--update
        // --wait-pid 4321 --relaunch -- --flag".
        QStringList arguments { QStringLiteral("--update"), QStringLiteral("--wait-pid"),
            QString::number(QCoreApplication::applicationPid()), QStringLiteral("--relaunch"), QStringLiteral("--") };
        arguments += m_settings.relaunchArguments;
        package->second->startSetupProgram(m_installer, arguments);
        // Reached only when startSetupProgram did not throw, so neither done nor the signal
        // follows a failed start.
        done();
        emit installStarted();
    });
}

bool Updater::release(int handle)
{
    // Releasing an update also erases its package; when none was downloaded, key 0 is erased,
    // which is never a handle.
    if (const auto update = m_updates.find(handle); update != m_updates.end()) {
        m_packages.erase(update->second.bytesHandle);
        m_updates.erase(update);
        return true;
    }
    // Otherwise the handle is tried as a package handle alone.
    return m_packages.erase(handle) > 0;
}

} // namespace updater
