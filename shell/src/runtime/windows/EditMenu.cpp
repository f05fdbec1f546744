/*
 * Turns a context-menu request into editing entries, then into a popup menu. editMenuEntries
 * decides the items and whether each is enabled, and makeEditMenu builds the menu from them,
 * returning null for an empty list.
 */
#include "runtime/windows/EditMenu.h"

#include <QMenu>

namespace shell
{

std::vector<EditMenuEntry> editMenuEntries(bool contentEditable, QWebEngineContextMenuRequest::EditFlags flags)
{
    // Outside an editable field the list is empty, so makeEditMenu returns null and no menu opens.
    if (!contentEditable)
        return {};
    using Request = QWebEngineContextMenuRequest;
    const auto entry = [flags](const char *text, QWebEnginePage::WebAction action, Request::EditFlag allowed,
                           bool separatorBefore = false) {
        return EditMenuEntry { QString::fromUtf8(text), action, flags.testFlag(allowed), separatorBefore };
    };
    return {
        entry("Afturkalla", QWebEnginePage::Undo, Request::CanUndo),
        entry("Endurgera", QWebEnginePage::Redo, Request::CanRedo),
        entry("Klippa", QWebEnginePage::Cut, Request::CanCut, true),
        entry("Afrita", QWebEnginePage::Copy, Request::CanCopy),
        entry("Líma", QWebEnginePage::Paste, Request::CanPaste),
        entry("Velja allt", QWebEnginePage::SelectAll, Request::CanSelectAll, true),
    };
}

QMenu *makeEditMenu(const std::vector<EditMenuEntry> &entries, QWebEnginePage *page, QWidget *parent)
{
    if (entries.empty())
        return nullptr;
    auto *menu = new QMenu(parent);
    // Each right click builds a new menu, and closing it deletes it, so menus do not pile up on
    // the parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const EditMenuEntry &entry : entries) {
        if (entry.separatorBefore)
            menu->addSeparator();
        QAction *item = menu->addAction(entry.text);
        item->setEnabled(entry.enabled);
        // With the page as context, the connection ends when the page is destroyed.
        QObject::connect(
            item, &QAction::triggered, page, [page, action = entry.action] { page->triggerAction(action); });
    }
    return menu;
}

} // namespace shell
