#pragma once

#include <QWidget>

class QWebEngineView;

namespace shell
{

class ShellPage;

// A top-level window that shows one web page and is known by its label.
class ShellWindow : public QWidget
{
    Q_OBJECT

public:
    ShellWindow(ShellPage *page, QWidget *owner = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~ShellWindow() override;

    const QString &label() const;
    ShellPage *page() const { return m_page; }
    QWebEngineView *view() const { return m_view; }

    // A window that hides on a close request stays alive (the main window lives in the tray); any other
    // window is destroyed when closed.
    void setHideOnClose(bool hide);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellPage *m_page;
    QWebEngineView *m_view;
    bool m_hideOnClose = false;
};

} // namespace shell
