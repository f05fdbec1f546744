/*
 * Reads the update server's JSON manifest into an UpdateManifest. The top-level version must be
 * non-empty text of at most 64 characters that parses as a semantic version. Notes and pub_date
 * are optional text, and pub_date must parse as an ISO date when present. The package's url and
 * signature come from the first "platforms" entry matching a platform key, tried in order, or from
 * the top level when "platforms" is absent. Every refusal throws UpdateError, and the whole JSON
 * object is kept in raw.
 */
#include "updater/UpdateManifest.h"

#include "updater/UpdateError.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

namespace updater
{

namespace
{

// Far beyond any version we publish; a longer one would only be shown, compared and logged at its full length.
constexpr qsizetype kMaxVersionLength = 64;

// A missing key, a non-string and an empty string are all refused alike; `where` names the object
// searched, e.g. "platforms.linux-x86_64".
QString requiredText(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw UpdateError(QStringLiteral("the update manifest has no %1 in %2").arg(key, where));
    return value.toString();
}

// Absent and null both give empty text; any other non-string, such as a number, is refused.
QString optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw UpdateError(QStringLiteral("the update manifest's %1 is not text").arg(key));
    return value.toString();
}

} // namespace

UpdateManifest UpdateManifest::parse(const QByteArray &body, const QStringList &platformKeys)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is not an object, such as "[]", is refused as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError(QStringLiteral("the update manifest is not a JSON object"));

    UpdateManifest manifest;
    manifest.raw = document.object();
    manifest.version = requiredText(manifest.raw, QStringLiteral("version"), QStringLiteral("the manifest"));
    // The length is checked before parsing, so an overlong text never reaches the regular
    // expression.
    if (manifest.version.size() > kMaxVersionLength)
        throw UpdateError(
            QStringLiteral("the update manifest's version is longer than %1 characters").arg(kMaxVersionLength));
    const auto parsed = SemanticVersion::parse(manifest.version);
    if (!parsed)
        throw UpdateError(QStringLiteral("the update manifest's version \"%1\" is not a semantic version")
                              .arg(manifest.version.left(64)));
    manifest.parsedVersion = *parsed;
    manifest.notes = optionalText(manifest.raw, QStringLiteral("notes"));
    manifest.pubDate = optionalText(manifest.raw, QStringLiteral("pub_date"));
    // An empty pub_date, whether absent or null, skips the date check.
    if (!manifest.pubDate.isEmpty() && !QDateTime::fromString(manifest.pubDate, Qt::ISODateWithMs).isValid())
        throw UpdateError(QStringLiteral("the update manifest's pub_date is not an RFC 3339 date"));

    const QJsonValue platforms = manifest.raw.value(QStringLiteral("platforms"));
    QJsonObject package;
    QString where;
    if (platforms.isObject()) {
        const QJsonObject listed = platforms.toObject();
        // The more specific "<os>-<arch>-<kind>" key is tried first; an entry under a key that is
        // not an object is passed over as if absent.
        for (const QString &key : platformKeys) {
            if (listed.contains(key) && listed.value(key).isObject()) {
                package = listed.value(key).toObject();
                where = QStringLiteral("platforms.%1").arg(key);
                break;
            }
        }
        // `where` stays empty only when no key matched, which includes an empty key list.
        if (where.isEmpty())
            throw UpdateError(QStringLiteral("the update manifest lists no package for %1")
                                  .arg(platformKeys.join(QStringLiteral(" or "))));
    } else if (platforms.isUndefined()) {
        package = manifest.raw;
        where = QStringLiteral("the manifest");
    } else {
        // "platforms" present but of another kind, including null, is refused rather than falling
        // back to the top level.
        throw UpdateError(QStringLiteral("the update manifest's platforms is not an object"));
    }
    // The url is only required to be non-empty text here.
    manifest.url = requiredText(package, QStringLiteral("url"), where);
    manifest.signature = requiredText(package, QStringLiteral("signature"), where);
    return manifest;
}

// For os "linux" and arch "x86_64", gives ["linux-x86_64-<kind>", "linux-x86_64"]; an empty kind
// still yields "linux-x86_64-" as the first key.
QStringList platformKeys(const QString &os, const QString &arch, const QString &packageKind)
{
    const QString base = os + u'-' + arch;
    return { base + u'-' + packageKind, base };
}

} // namespace updater
