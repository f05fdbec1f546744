#pragma once

#include "updater/SemanticVersion.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace updater
{

// The update server's announcement of its latest version, with the package chosen for this platform.
struct UpdateManifest {
    QString version;
    SemanticVersion parsedVersion;
    QString notes;
    QString pubDate;
    // The package for the first platform key the manifest lists.
    QString url;
    QString signature;
    QJsonObject raw;

    // Reads the manifest JSON; `platformKeys` are tried in order against "platforms". Throws UpdateError when
    // the body is not a manifest or lists no package for any of the keys.
    static UpdateManifest parse(const QByteArray &body, const QStringList &platformKeys);
};

// The keys under which a manifest lists our packages: "<os>-<arch>-<kind>" first, then "<os>-<arch>".
QStringList platformKeys(const QString &os, const QString &arch, const QString &packageKind);

} // namespace updater
