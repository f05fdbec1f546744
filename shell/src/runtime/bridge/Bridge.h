#pragma once

#include <QObject>
#include <QString>

namespace shell
{

class CommandRouter;
class ShellPage;

// The channel object "bridge" of one interface page. The page posts {"id", "cmd", "args"}; each call gets
// exactly one reply signal, and only this page sees it. Events for the page's window go out as event().
class Bridge : public QObject
{
    Q_OBJECT

public:
    Bridge(ShellPage *page, const CommandRouter &router, QObject *parent = nullptr);

    Q_INVOKABLE void post(const QString &message);

    void pushEvent(const QString &message);

signals:
    void reply(const QString &message);
    void event(const QString &message);

private:
    ShellPage *m_page;
    const CommandRouter &m_router;
};

// Gives an interface page the channel with this bridge, Qt's qwebchannel.js and the window label, before any
// script of the page runs. Main frame only: frames get neither.
void installBridge(ShellPage *page, Bridge *bridge);

} // namespace shell
