#pragma once

#include <QWebEngineView>

namespace shell
{

// The web view of a shell window. A right click opens the program's own editing menu in a text field and nothing
// elsewhere, in place of the engine's browser menu (navigation, reload, saving, source, in English).
class ShellView : public QWebEngineView
{
    Q_OBJECT

public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace shell
