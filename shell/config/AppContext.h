#pragma once

#include "config/Permissions.h"
#include "config/embedded/EmbeddedFiles.h"
#include "config/icon/WindowIcon.h"

#include <optional>
#include <string_view>
#include <vector>

namespace config
{

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

struct WindowConfig {
    std::string_view label;
    std::string_view page; // relative to the application, served from the embedded files
    std::string_view title;
    double width;
    double height;
    bool createdAtStartup;
    std::string_view browserArguments;
};

struct UpdaterConfig {
    std::vector<std::string_view> endpoints;
    std::string_view publicKey; // base64 text of a minisign public-key file
};

struct Configuration {
    std::string_view productName;
    std::string_view version;
    std::string_view identifier;
    std::vector<WindowConfig> windows;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view packageKind;
};

// Everything the shell is built from; constant apart from the icon read from the executable.
struct AppContext {
    Configuration config;
    PackageInfo package;
    std::optional<RgbaImage> defaultWindowIcon;
    const GrantTable *permissions;
    const EmbeddedFiles *files;
};

AppContext buildAppContext(const EmbeddedFiles &files, platform::IconSource &icons);
AppContext buildAppContext();

} // namespace config
