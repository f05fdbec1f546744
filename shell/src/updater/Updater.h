#pragma once

#include "platform/InstallerStart.h"
#include "updater/HttpsFetch.h"
#include "updater/UpdateManifest.h"
#include "updater/UpdatePackage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace updater
{

struct UpdaterSettings {
    // The manifest's address; anything but https is refused.
    QString endpoint;
    // Base64 text of the minisign public-key file that signs our packages.
    QByteArray publicKey;
    // The running version, against which a manifest's version is compared.
    QString currentVersion;
    // Tried in order against the manifest's platforms.
    QStringList platformKeys;
    FetchLimits manifestLimits { std::chrono::seconds(30), std::chrono::seconds(60), 1024 * 1024, 5 };
    FetchLimits packageLimits { std::chrono::seconds(30), std::chrono::minutes(15), 512 * 1024 * 1024, 5 };
    // Where each package's private folder is made while it downloads.
    QString tempRoot;
    // Handed to the setup program, which starts the new version with them.
    QStringList relaunchArguments;
};

// The shell's updater: checks the manifest, downloads and verifies a package, starts its setup program.
// Updates and downloaded packages are kept behind numeric handles until they are released; a package lives on disk
// only, from its first byte, and its folder goes when it is refused, released or this updater ends.
class Updater : public QObject
{
    Q_OBJECT

public:
    using Failed = std::function<void(const QString &error)>;

    Updater(UpdaterSettings settings, platform::InstallerStart &installer, QObject *parent = nullptr);

    // Reports the update handle ({rid, currentVersion, version, date, body, rawJson}), or nothing when the server
    // has no newer version.
    void check(std::function<void(std::optional<QJsonObject> update)> done, Failed failed);
    // Downloads the update's package into a private file, checking its signature as it arrives; reports the handle
    // of the verified package.
    void download(int updateHandle, std::function<void(int bytesHandle)> done, Failed failed);
    // Starts the downloaded package's setup program in its update mode; `done` runs once it has started,
    // then installStarted() is emitted.
    void install(int updateHandle, int bytesHandle, std::function<void()> done, Failed failed);
    // Releases an update (its downloaded bytes first) or a package. False for an unknown handle.
    bool release(int handle);

signals:
    // The setup program runs and waits for this process to end.
    void installStarted();

private:
    struct Update {
        UpdateManifest manifest;
        int bytesHandle = 0;
    };

    int nextHandle();
    Update *findUpdate(int handle);

    UpdaterSettings m_settings;
    platform::InstallerStart &m_installer;
    QNetworkAccessManager m_network;
    std::map<int, Update> m_updates;
    std::map<int, std::unique_ptr<PackageFile>> m_packages;
    int m_lastHandle = 0;
};

} // namespace updater
