#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <optional>

namespace updater
{

// A semantic version (major.minor.patch, an optional pre-release and build); ordered by semantic-version
// precedence, where the build part does not count.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    QStringList preRelease;

    // Nothing when the text is not a semantic version (no leading "v", no missing parts, no leading zeros).
    static std::optional<SemanticVersion> parse(const QString &text);

    std::strong_ordering operator<=>(const SemanticVersion &other) const;
    bool operator==(const SemanticVersion &other) const { return (*this <=> other) == 0; }
};

} // namespace updater
