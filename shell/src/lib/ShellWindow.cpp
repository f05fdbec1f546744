/*
 * Shows one page in a web view that fills the window without margins; a close destroys the window
 * (WA_DeleteOnClose) unless hide-on-close is set, and destruction deletes the page.
 */
#include "lib/ShellWindow.h"

#include "lib/ShellPage.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace shell
{

ShellWindow::ShellWindow(ShellPage *page, QWidget *owner, Qt::WindowFlags flags)
    : QWidget(owner, flags | Qt::Window)
    , m_page(page)
    , m_view(new QWebEngineView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    m_view->setPage(m_page);
}

ShellWindow::~ShellWindow()
{
    // The page must go before its view.
    delete m_page;
}

const QString &ShellWindow::label() const
{
    return m_page->label();
}

void ShellWindow::setHideOnClose(bool hide)
{
    m_hideOnClose = hide;
}

void ShellWindow::closeEvent(QCloseEvent *event)
{
    if (m_hideOnClose) {
        // Ignoring the event stops the close, so the window and its page survive hidden.
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace shell
