/*
 * Replaces the engine's right-click menu with the editing menu, or with nothing.
 */
#include "runtime/windows/ShellView.h"

#include "runtime/windows/EditMenu.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

namespace shell
{

void ShellView::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even when no menu opens, so the event does not reach the parent widget.
    event->accept();
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (!request)
        return;
    QMenu *menu = makeEditMenu(editMenuEntries(request->isContentEditable(), request->editFlags()), page(), this);
    if (menu)
        menu->popup(event->globalPos());
}

} // namespace shell
