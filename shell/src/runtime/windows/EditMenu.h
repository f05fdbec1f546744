#pragma once

#include <QString>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>

#include <vector>

class QMenu;
class QWidget;

namespace shell
{

// One item of the menu a right click in a text field opens.
struct EditMenuEntry {
    QString text;
    QWebEnginePage::WebAction action;
    bool enabled;
    bool separatorBefore;
};

// The items a right click offers: none outside a text field (the program's windows have nothing to go back to,
// reload, save or read the source of), else the editing actions in Icelandic, each enabled as the field allows.
std::vector<EditMenuEntry> editMenuEntries(bool contentEditable, QWebEngineContextMenuRequest::EditFlags flags);

// The menu for `entries` on `parent`, its items triggering their action on `page`; null when there are none.
QMenu *makeEditMenu(const std::vector<EditMenuEntry> &entries, QWebEnginePage *page, QWidget *parent);

} // namespace shell
