#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

namespace platform
{

inline const QString kTrayOpenText = QStringLiteral("Opna");
inline const QString kTrayQuitText = QStringLiteral("Hætta");

// The notification-area icon with its two-item menu.
class Tray : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Tray() override = default;

    // Whether a tray host exists right now; the icon is installed anyway and appears when a host shows up.
    virtual bool hostAvailable() const = 0;

signals:
    // Left click on the icon, or the menu's "Opna".
    void openRequested();
    // The menu's "Hætta".
    void quitRequested();
};

std::unique_ptr<Tray> createTray(const QIcon &icon, const QString &tooltip, QObject *parent = nullptr);

} // namespace platform
