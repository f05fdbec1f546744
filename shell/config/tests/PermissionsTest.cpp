#include "config/Permissions.h"

#include <gtest/gtest.h>

using config::admits;

TEST(Permissions, AdmissionByCommandWindowAndOrigin)
{
    struct Case {
        std::string_view command;
        std::string_view window;
        bool ownFiles;
        bool admitted;
    };
    const Case cases[] = {
        // What the interface uses from the main window.
        { "event.listen", "main", true, true },
        { "event.unlisten", "main", true, true },
        { "event.emit", "main", true, true },
        { "event.emit_to", "main", true, true },
        { "window.inner_size", "main", true, true },
        { "window.scale_factor", "main", true, true },
        { "window.set_size", "main", true, true },
        { "app.version", "main", true, true },
        { "app.name", "main", true, true },
        { "app.identifier", "main", true, true },
        { "updater.check", "main", true, true },
        { "updater.download", "main", true, true },
        { "updater.install", "main", true, true },
        { "updater.download_and_install", "main", true, true }, // granted though never called
        { "resources.close", "main", true, true },
        { "window.toggle_maximize", "main", true, true },
        // The main window cannot close, hide, move or destroy itself.
        { "window.close", "main", true, false },
        { "window.hide", "main", true, false },
        { "window.set_position", "main", true, false },
        { "window.destroy", "main", true, false },
        { "window.minimize", "main", true, false },
        { "window.set_title", "main", true, false },
        // The incoming-call window only has the events.
        { "event.emit_to", "incoming", true, true },
        { "event.emit", "incoming", true, true },
        { "event.listen", "incoming", true, true },
        { "event.unlisten", "incoming", true, true },
        { "window.set_size", "incoming", true, false },
        { "app.version", "incoming", true, false },
        { "window.inner_size", "incoming", true, false },
        { "updater.check", "incoming", true, false },
        // The sign-in window has no grant and never shows our files.
        { "event.emit_to", "edge-login", false, false },
        { "event.listen", "edge-login", false, false },
        { "app.version", "edge-login", false, false },
        { "window.inner_size", "edge-login", true, false },
        // A page not served from our files is refused in any window.
        { "app.version", "main", false, false },
        { "event.listen", "main", false, false },
        { "window.set_size", "main", false, false },
        { "event.emit_to", "incoming", false, false },
        // Names are exact.
        { "Event.Listen", "main", true, false },
        { "event.listen", "Main", true, false },
        { "event", "main", true, false },
        { "", "main", true, false },
        { "window.nonexistent", "main", true, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(admits(config::grantTable(), c.command, c.window, c.ownFiles), c.admitted)
            << c.command << " from " << c.window << (c.ownFiles ? " (own files)" : " (foreign page)");
}

TEST(Permissions, GrantEntriesAreLocalExactLabels)
{
    const config::GrantTable &table = config::grantTable();
    for (const auto &[command, entries] : table) {
        EXPECT_NE(command.find('.'), std::string::npos) << command;
        for (const config::GrantEntry &entry : entries) {
            EXPECT_EQ(entry.origin, config::OriginKind::Local) << command;
            EXPECT_TRUE(entry.windowLabel == "main" || entry.windowLabel == "incoming") << command;
        }
    }
    // The event commands are granted to both windows; the size readers twice to main.
    EXPECT_EQ(table.at("event.emit_to").size(), 2u);
    EXPECT_EQ(table.at("window.inner_size").size(), 2u);
    EXPECT_EQ(table.at("window.set_size").size(), 1u);
}
