#include "AppContext.h"

#include "AppConfig.h"

#include <memory>

namespace config {

namespace {

constexpr int parse_number(std::string_view text)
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
constexpr SemanticVersion parse_version(std::string_view text)
{
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return {-1, -1, -1};
    return {parse_number(text.substr(0, first)), parse_number(text.substr(first + 1, second - first - 1)),
        parse_number(text.substr(second + 1))};
}

constexpr SemanticVersion kParsedVersion = parse_version(kVersion);
static_assert(kParsedVersion.major >= 0 && kParsedVersion.minor >= 0 && kParsedVersion.patch >= 0,
    "the project version must be major.minor.patch");

} // namespace

AppContext build_app_context(const EmbeddedFiles &files, IconSource &icons)
{
    WindowConfig main{kMainWindowLabel, kMainWindowPage, kMainWindowTitle, kMainWindowWidth, kMainWindowHeight, true,
        kBrowserArguments};
    return AppContext{
        Configuration{kProductName, kVersion, kIdentifier, {main}, UpdaterConfig{{kUpdateEndpoint}, kUpdatePublicKey}},
        PackageInfo{kProductName, kParsedVersion, kAuthors, kDescription, kPackageKind},
        window_icon_from(icons),
        &grant_table(),
        &files,
    };
}

AppContext build_app_context()
{
    const std::unique_ptr<IconSource> icons = make_platform_icon_source();
    return build_app_context(embedded_files(), *icons);
}

} // namespace config
