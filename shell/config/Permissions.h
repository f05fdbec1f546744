#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config
{

// Local: the calling page was served from our embedded files; Remote: any other page.
enum class OriginKind { Local, Remote };

struct GrantEntry {
    std::string_view windowLabel; // exact label, no wildcard
    OriginKind origin;
};

// Framework command full name ("<group>.<command>") -> who may call it.
using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// A named list of framework commands, granted to a window as a whole.
struct PermissionSet {
    std::string_view name;
    std::span<const std::string_view> commands;
};

struct WindowGrant {
    std::string_view windowLabel;
    std::span<const PermissionSet> sets;
};

// The grants of every window, as configured.
std::span<const WindowGrant> windowGrants();

// Resolves the window grants into the table the command gate reads.
GrantTable buildGrantTable(std::span<const WindowGrant> grants);
const GrantTable &grantTable();

// Whether a framework command may run for a page in the window `windowLabel`. The program's own
// commands (names without a dot) are not subject to this check.
bool admits(const GrantTable &table, std::string_view command, std::string_view windowLabel, bool fromOwnFiles);

} // namespace config
