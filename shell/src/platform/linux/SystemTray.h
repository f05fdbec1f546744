#pragma once

#include "platform/Tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace platform
{

// QSystemTrayIcon uses a StatusNotifierItem host when the session bus has one, else the XEmbed tray; with
// neither it waits for a host to appear, and the program runs without an icon meanwhile. The icon is a child
// of the tray object, so its menu and tooltip can be read where no host shows them.
class SystemTray : public Tray
{
    Q_OBJECT

public:
    SystemTray(const QIcon &icon, const QString &tooltip, QObject *parent = nullptr);

    bool hostAvailable() const override;

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace platform
