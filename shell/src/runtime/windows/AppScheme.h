#pragma once

#include <QString>
#include <QUrl>

namespace shell
{

// The interface is served under one stable origin: storage and device ids in the web view are keyed by it.
inline constexpr char kAppScheme[] = "app";
inline constexpr char kAppHost[] = "localhost";

// Registers the scheme with the engine; must run before the QApplication exists.
void registerAppScheme();

// app://localhost/<page>
QUrl interfaceUrl(const QString &page);

// True when the URL belongs to the interface origin (scheme and host; the port-less scheme has no port).
bool isInterfaceOrigin(const QUrl &url);

} // namespace shell
