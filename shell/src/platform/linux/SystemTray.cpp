/*
 * Builds an Open/Quit context menu and shows the icon at construction. Menu choices, plus left
 * clicks and double clicks on the icon, are forwarded as the Tray's open and quit signals.
 * hostAvailable asks Qt whether a tray host exists at that moment.
 */
#include "platform/linux/SystemTray.h"

namespace platform
{

SystemTray::SystemTray(const QIcon &icon, const QString &tooltip, QObject *parent)
    : Tray(parent)
    , m_icon(this)
{
    connect(m_menu.addAction(kTrayOpenText), &QAction::triggered, this, &Tray::openRequested);
    connect(m_menu.addAction(kTrayQuitText), &QAction::triggered, this, &Tray::quitRequested);

    m_icon.setIcon(icon);
    m_icon.setToolTip(tooltip);
    m_icon.setContextMenu(&m_menu); // right button only
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a middle click or the context-menu click, do not open the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
    m_icon.show();
}

bool SystemTray::hostAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<Tray> createTray(const QIcon &icon, const QString &tooltip, QObject *parent)
{
    return std::make_unique<SystemTray>(icon, tooltip, parent);
}

} // namespace platform
