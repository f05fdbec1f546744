/*
 * Puts a ShellView showing the given page, edge to edge, in a top-level window. The window deletes
 * itself on close unless its close action hides or minimises it instead.
 */
#include "runtime/windows/ShellWindow.h"

#include "runtime/windows/ShellPage.h"
#include "runtime/windows/ShellView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace shell
{

ShellWindow::ShellWindow(ShellPage *page, QWidget *owner, Qt::WindowFlags flags)
    : QWidget(owner, flags | Qt::Window)
    , m_page(page)
    , m_view(new ShellView(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    m_view->setPage(m_page);
}

// m_view is a child widget, which QWidget's destructor deletes after this body, so deleting the
// page here keeps that order.
ShellWindow::~ShellWindow()
{
    // The page must go before its view.
    delete m_page;
}

const QString &ShellWindow::label() const
{
    return m_page->label();
}

void ShellWindow::setCloseAction(std::function<CloseAction()> decide)
{
    m_closeAction = std::move(decide);
}

void ShellWindow::closeEvent(QCloseEvent *event)
{
    const CloseAction action = m_closeAction ? m_closeAction() : CloseAction::Close;
    if (action == CloseAction::Close) {
        QWidget::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open, so WA_DeleteOnClose does not destroy it.
    event->ignore();
    if (action == CloseAction::Hide)
        hide();
    else
        showMinimized();
}

} // namespace shell
