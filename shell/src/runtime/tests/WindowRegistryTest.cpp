/*
 * Checks WindowRegistry. It maps labels to live ShellWindows, refuses a second window under a
 * label already taken, and removes a window as it is destroyed, emitting windowRemoved. The tests
 * hook the window's own destroyed signal to show that removal has already happened by the time
 * other destroyed handlers run. Code reacting to a window's death can therefore reuse its label at
 * once.
 */
#include "runtime/windows/WindowRegistry.h"
#include "runtime/windows/ShellPage.h"
#include "runtime/windows/ShellWindow.h"

#include <QStringList>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace
{

class WindowRegistryTest : public ::testing::Test
{
protected:
    shell::ShellWindow *makeWindow(const QString &label)
    {
        auto *page = new shell::ShellPage(label, &m_profile, [](const QUrl &, bool) { return false; });
        // Windows are made without a parent and deleted by hand in each test.
        return new shell::ShellWindow(page);
    }

    QWebEngineProfile m_profile; // off the record
    shell::WindowRegistry m_registry;
};

TEST_F(WindowRegistryTest, ADestroyedWindowIsGoneBeforeLaterDestroyedHandlersRun)
{
    shell::ShellWindow *window = makeWindow("incoming");
    ASSERT_TRUE(m_registry.add(window));
    QStringList removed;
    QObject::connect(
        &m_registry, &shell::WindowRegistry::windowRemoved, [&](const QString &label) { removed.append(label); });
    bool foundWhileDying = true;
    QStringList removedWhileDying;
    // This handler is connected after add. The test expects the window to be gone from the
    // registry, and windowRemoved already emitted, by the time it runs.
    QObject::connect(window, &QObject::destroyed, [&] {
        foundWhileDying = m_registry.find("incoming") != nullptr;
        removedWhileDying = removed;
    });

    delete window;

    EXPECT_FALSE(foundWhileDying);
    EXPECT_EQ(removedWhileDying, QStringList { "incoming" });
    EXPECT_EQ(removed, QStringList { "incoming" });
    EXPECT_TRUE(m_registry.windows().isEmpty());
}

TEST_F(WindowRegistryTest, ALabelIsFreeAgainOnceItsWindowIsGone)
{
    shell::ShellWindow *first = makeWindow("incoming");
    ASSERT_TRUE(m_registry.add(first));
    shell::ShellWindow *rival = makeWindow("incoming");
    EXPECT_FALSE(m_registry.add(rival));
    delete rival; // never registered: removes nothing
    EXPECT_EQ(m_registry.find("incoming"), first);

    QStringList removed;
    QObject::connect(
        &m_registry, &shell::WindowRegistry::windowRemoved, [&](const QString &label) { removed.append(label); });
    shell::ShellWindow *second = nullptr;
    // A new window is registered under the same label while the first is still being destroyed,
    // and add must succeed.
    QObject::connect(first, &QObject::destroyed, [&] {
        second = makeWindow("incoming");
        EXPECT_TRUE(m_registry.add(second));
    });
    delete first;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_registry.find("incoming"), second);
    EXPECT_EQ(removed, QStringList { "incoming" });

    delete second;
    // Deleting the second window emits windowRemoved again for the same label.
    EXPECT_EQ(removed, (QStringList { "incoming", "incoming" }));
    EXPECT_EQ(m_registry.find("incoming"), nullptr);
}

} // namespace
