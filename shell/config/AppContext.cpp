/*
 * Assembles the shell's startup context from compile-time settings: one window created at startup,
 * the updater settings, package data whose version is parsed from the version text while
 * compiling, the window icon read through an icon source, and pointers to the shared grant table
 * and embedded files. A version text that is not three dot-separated numbers stops the build.
 */
#include "config/AppContext.h"

#include "config/AppConfig.h"

#include <memory>

namespace config
{

namespace
{

// Accepts digits only, at most eight of them, so the value stays below 10^8 and cannot overflow
// int; empty text or any other character gives -1.
constexpr int parseNumber(std::string_view text)
{
    if (text.empty() || text.size() > 8)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "major.minor.patch"; -1 in a field marks text that is not a plain version.
constexpr SemanticVersion parseVersion(std::string_view text)
{
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return { -1, -1, -1 };
    return { parseNumber(text.substr(0, first)), parseNumber(text.substr(first + 1, second - first - 1)),
        parseNumber(text.substr(second + 1)) };
}

constexpr SemanticVersion kParsedVersion = parseVersion(kVersion);
static_assert(kParsedVersion.major >= 0 && kParsedVersion.minor >= 0 && kParsedVersion.patch >= 0,
    "the project version must be major.minor.patch");

} // namespace

AppContext buildAppContext(const EmbeddedFiles &files, platform::IconSource &icons)
{
    WindowConfig main { kMainWindowLabel, kMainWindowPage, kMainWindowTitle, kMainWindowWidth, kMainWindowHeight, true,
        kBrowserArguments };
    return AppContext {
        Configuration {
            kProductName, kVersion, kIdentifier, { main }, UpdaterConfig { { kUpdateEndpoint }, kUpdatePublicKey } },
        PackageInfo { kProductName, kParsedVersion, kAuthors, kDescription, kPackageKind },
        windowIconFrom(icons),
        &grantTable(),
        &files,
    };
}

AppContext buildAppContext()
{
    // The icon source is destroyed when this returns, and the context keeps the icon as an image
    // value.
    const std::unique_ptr<platform::IconSource> icons = platform::createIconSource();
    return buildAppContext(embeddedFiles(), *icons);
}

} // namespace config
