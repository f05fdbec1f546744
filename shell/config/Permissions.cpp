/*
 * Defines, per window label, the named sets of framework commands a page may call, flattens them
 * once into a table keyed by command, and answers whether one call is allowed. Data flows from the
 * constant arrays through windowGrants() into buildGrantTable(); grantTable() builds the shared
 * table on first use, and admits() only reads it. Every entry built here is marked Local, so a
 * page not served from the embedded files is refused every framework command, and a label not
 * listed here is refused everything.
 */
#include "config/Permissions.h"

#include <algorithm>
#include <array>

namespace config
{

namespace
{

using namespace std::string_view_literals;

// Each array is a constexpr std::array of string_view over literals, so the spans and views copied
// into sets and table entries stay valid for the whole program.
constexpr std::array kAppDefault = {
    "app.name"sv,
    "app.version"sv,
    "app.identifier"sv,
    "app.package_kind"sv,
    "app.framework_version"sv,
    "app.supports_multiple_windows"sv,
    "app.register_listener"sv,
    "app.remove_listener"sv,
};

constexpr std::array kEventDefault = { "event.emit"sv, "event.emit_to"sv, "event.listen"sv, "event.unlisten"sv };

constexpr std::array kImageDefault
    = { "image.new"sv, "image.from_bytes"sv, "image.from_path"sv, "image.rgba"sv, "image.size"sv };

constexpr std::array kMenuDefault = {
    "menu.new"sv,
    "menu.create_default"sv,
    "menu.append"sv,
    "menu.prepend"sv,
    "menu.insert"sv,
    "menu.remove"sv,
    "menu.remove_at"sv,
    "menu.items"sv,
    "menu.get"sv,
    "menu.popup"sv,
    "menu.text"sv,
    "menu.set_text"sv,
    "menu.is_enabled"sv,
    "menu.set_enabled"sv,
    "menu.is_checked"sv,
    "menu.set_checked"sv,
    "menu.set_accelerator"sv,
    "menu.set_icon"sv,
    "menu.set_as_app_menu"sv,
    "menu.set_as_window_menu"sv,
    "menu.set_as_help_menu"sv,
};

constexpr std::array kPathDefault = { "path.resolveDirectory"sv, "path.resolve"sv, "path.normalize"sv, "path.join"sv,
    "path.dirname"sv, "path.extname"sv, "path.basename"sv, "path.is_absolute"sv };

constexpr std::array kResourcesDefault = { "resources.close"sv };

constexpr std::array kTrayDefault = {
    "tray.new"sv,
    "tray.get_by_id"sv,
    "tray.remove_by_id"sv,
    "tray.set_icon"sv,
    "tray.set_menu"sv,
    "tray.set_tooltip"sv,
    "tray.set_title"sv,
    "tray.set_visible"sv,
    "tray.set_temp_dir_path"sv,
    "tray.set_show_menu_on_left_click"sv,
};

constexpr std::array kUpdaterDefault
    = { "updater.check"sv, "updater.download"sv, "updater.install"sv, "updater.download_and_install"sv };

constexpr std::array kWebviewDefault
    = { "webview.get_all"sv, "webview.position"sv, "webview.size"sv, "webview.toggle_devtools"sv };

// Reads window state only, apart from toggling maximised; no command that shows, hides, closes,
// moves or destroys a window.
constexpr std::array kWindowDefault = {
    "window.get_all"sv,
    "window.title"sv,
    "window.theme"sv,
    "window.inner_position"sv,
    "window.outer_position"sv,
    "window.inner_size"sv,
    "window.outer_size"sv,
    "window.scale_factor"sv,
    "window.current_monitor"sv,
    "window.primary_monitor"sv,
    "window.available_monitors"sv,
    "window.monitor_from_point"sv,
    "window.cursor_position"sv,
    "window.is_always_on_top"sv,
    "window.is_closable"sv,
    "window.is_decorated"sv,
    "window.is_enabled"sv,
    "window.is_focused"sv,
    "window.is_fullscreen"sv,
    "window.is_maximizable"sv,
    "window.is_maximized"sv,
    "window.is_minimizable"sv,
    "window.is_minimized"sv,
    "window.is_resizable"sv,
    "window.is_visible"sv,
    "window.activity_name"sv,
    "window.scene_identifier"sv,
    "window.toggle_maximize"sv,
};

constexpr std::array kAllowSetSize = { "window.set_size"sv };
constexpr std::array kAllowInnerSize = { "window.inner_size"sv };
constexpr std::array kAllowScaleFactor = { "window.scale_factor"sv };

// Commands that appear in two sets, such as window.inner_size, produce two identical entries for
// "main"; admits() stops at the first match, so the repeat does not change any answer.
constexpr PermissionSet kMainSets[] = {
    { "app.default", kAppDefault },
    { "event.default", kEventDefault },
    { "image.default", kImageDefault },
    { "menu.default", kMenuDefault },
    { "path.default", kPathDefault },
    { "resources.default", kResourcesDefault },
    { "tray.default", kTrayDefault },
    { "webview.default", kWebviewDefault },
    { "window.default", kWindowDefault },
    { "updater.default", kUpdaterDefault },
    // The window-width rule needs these three; the last two are in window.default already.
    { "window.allow-set-size", kAllowSetSize },
    { "window.allow-inner-size", kAllowInnerSize },
    { "window.allow-scale-factor", kAllowScaleFactor },
};

// The incoming window gets event commands only, so a call such as window.title is refused there.
constexpr PermissionSet kIncomingSets[] = {
    { "event.default", kEventDefault },
};

// The sign-in window shows the PBX's page and has no grant at all.
constexpr WindowGrant kWindowGrants[] = {
    { "main", kMainSets },
    { "incoming", kIncomingSets },
};

} // namespace

std::span<const WindowGrant> windowGrants()
{
    return kWindowGrants;
}

GrantTable buildGrantTable(std::span<const WindowGrant> grants)
{
    GrantTable table;
    // Example: "event.emit" is in both windows' sets, so its vector holds {"main", Local} and
    // {"incoming", Local}.
    for (const WindowGrant &grant : grants) {
        for (const PermissionSet &set : grant.sets) {
            for (std::string_view command : set.commands)
                table[std::string(command)].push_back({ grant.windowLabel, OriginKind::Local });
        }
    }
    return table;
}

const GrantTable &grantTable()
{
    // C++ initialises a function-local static exactly once, even when it is first reached from
    // several threads; later calls return the same table.
    static const GrantTable table = buildGrantTable(windowGrants());
    return table;
}

bool admits(const GrantTable &table, std::string_view command, std::string_view windowLabel, bool fromOwnFiles)
{
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string; a command not in any set is refused.
    const auto it = table.find(command);
    if (it == table.end())
        return false;
    // Both label and origin must match exactly; there is no wildcard or prefix matching.
    const OriginKind caller = fromOwnFiles ? OriginKind::Local : OriginKind::Remote;
    return std::any_of(it->second.begin(), it->second.end(),
        [&](const GrantEntry &entry) { return entry.windowLabel == windowLabel && entry.origin == caller; });
}

} // namespace config
