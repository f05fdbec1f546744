/*
 * Checks editMenuEntries and makeEditMenu. The first turns the engine's context-menu edit flags
 * into six Icelandic entries, and only does so when the click is in an editable field. Each entry
 * carries a page WebAction, an enabled state taken from the matching flag, and whether a separator
 * comes before it. makeEditMenu builds a QMenu from such a list in order, or returns null for an
 * empty list.
 */
#include "runtime/windows/EditMenu.h"

#include <QAction>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using Request = QWebEngineContextMenuRequest;

QStringList texts(const std::vector<shell::EditMenuEntry> &entries)
{
    QStringList result;
    for (const auto &entry : entries)
        result << (entry.separatorBefore ? QStringLiteral("| ") : QString()) + entry.text;
    return result;
}

TEST(EditMenu, OffersNothingOutsideATextField)
{
    // Not even in a selection or on a link: the browser menu's navigation, saving and source are never offered.
    EXPECT_TRUE(shell::editMenuEntries(false, Request::EditFlags(Request::CanCopy) | Request::CanSelectAll).empty());
    EXPECT_TRUE(shell::editMenuEntries(false, {}).empty());
}

TEST(EditMenu, OffersTheEditingActionsOfATextFieldInIcelandicEnabledAsTheFieldAllows)
{
    const auto entries = shell::editMenuEntries(
        true, Request::EditFlags(Request::CanPaste) | Request::CanSelectAll | Request::CanUndo);
    EXPECT_EQ(
        texts(entries), (QStringList { "Afturkalla", "Endurgera", "| Klippa", "Afrita", "Líma", "| Velja allt" }));
    std::vector<std::pair<QWebEnginePage::WebAction, bool>> actions;
    for (const auto &entry : entries)
        actions.emplace_back(entry.action, entry.enabled);
    const std::vector<std::pair<QWebEnginePage::WebAction, bool>> expected {
        { QWebEnginePage::Undo, true },
        { QWebEnginePage::Redo, false },
        { QWebEnginePage::Cut, false },
        { QWebEnginePage::Copy, false },
        { QWebEnginePage::Paste, true },
        { QWebEnginePage::SelectAll, true },
    };
    EXPECT_EQ(actions, expected);
}

TEST(EditMenu, MakesAMenuOnlyForEntriesWithItsItemsInOrder)
{
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    // An empty entry list gives no menu at all.
    EXPECT_EQ(shell::makeEditMenu({}, &page, nullptr), nullptr);
    // The menu is made without a parent, so the test owns it and frees it through unique_ptr.
    std::unique_ptr<QMenu> menu(shell::makeEditMenu(shell::editMenuEntries(true, Request::CanCopy), &page, nullptr));
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    for (const QAction *item : menu->actions())
        shown << (item->isSeparator() ? QStringLiteral("|") : item->text() + (item->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(shown,
        (QStringList { "Afturkalla (off)", "Endurgera (off)", "|", "Klippa (off)", "Afrita", "Líma (off)", "|",
            "Velja allt (off)" }));
}

} // namespace
