#pragma once

#include <QWidget>

#include <functional>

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

    enum class CloseAction { Close, Hide, Minimize };
    // What a close request does, decided when it comes. A window that hides or minimises stays alive (the main
    // window lives in the tray); by default a window is destroyed when closed.
    void setCloseAction(std::function<CloseAction()> decide);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellPage *m_page;
    QWebEngineView *m_view;
    std::function<CloseAction()> m_closeAction;
};

} // namespace shell
