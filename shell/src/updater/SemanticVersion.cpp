/*
 * Parses text as a semantic version and orders two versions by precedence. parse matches the whole
 * text against one regular expression, reads the three numeric parts as 64-bit numbers and splits
 * the pre-release into its dot-separated identifiers. The build part is matched but not kept, so
 * it plays no part in ordering. The ordering compares major, minor and patch as numbers, then
 * walks the pre-release identifiers through compareIdentifiers.
 */
#include "updater/SemanticVersion.h"

#include <QRegularExpression>

#include <algorithm>

namespace updater
{

namespace
{

// The grammar of semver.org 2.0.0, held against the whole text: a plain $ would also end before a final newline.
const QRegularExpression &versionPattern()
{
    // Groups 1 to 3 are major, minor and patch, group 4 is the pre-release and group 5 is the
    // build, which parse ignores; a numeric identifier may not start with 0, while one such as
    // "0a" counts as alphanumeric.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?\z)"));
    return pattern;
}

// True for an identifier made only of ASCII digits; the pattern never lets an empty identifier
// through.
bool isNumeric(const QString &identifier)
{
    return std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::strong_ordering compareIdentifiers(const QString &a, const QString &b)
{
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric) {
        // No leading zeros: the longer number is the larger one.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        // Equal lengths compare digit by digit as text, so "19" ranks below "20".
        return QString::compare(a, b) <=> 0;
    }
    // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Both alphanumeric: compared by UTF-16 code unit, so "Beta" ranks below "alpha" because
    // uppercase letters come first.
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    const QRegularExpressionMatch match = versionPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    bool ok[3] = {};
    version.major = match.captured(1).toULongLong(&ok[0]);
    version.minor = match.captured(2).toULongLong(&ok[1]);
    version.patch = match.captured(3).toULongLong(&ok[2]);
    // The pattern allows any number of digits, but a part above 18446744073709551615 fails
    // toULongLong and the whole text is refused.
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt; // beyond 64 bits
    if (match.hasCaptured(4))
        version.preRelease = match.captured(4).split(u'.');
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion &other) const
{
    if (auto order = major <=> other.major; order != 0)
        return order;
    if (auto order = minor <=> other.minor; order != 0)
        return order;
    if (auto order = patch <=> other.patch; order != 0)
        return order;
    // A pre-release ranks below its release.
    if (preRelease.isEmpty() || other.preRelease.isEmpty())
        return preRelease.isEmpty() <=> other.preRelease.isEmpty();
    // Shared identifiers are compared in order; when they all match, the longer list wins, so
    // "1.0.0-alpha" < "1.0.0-alpha.1".
    for (qsizetype i = 0; i < std::min(preRelease.size(), other.preRelease.size()); ++i) {
        if (auto order = compareIdentifiers(preRelease[i], other.preRelease[i]); order != 0)
            return order;
    }
    return preRelease.size() <=> other.preRelease.size();
}

} // namespace updater
