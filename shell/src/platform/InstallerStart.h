#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform
{

// Starts a downloaded setup program on its own, so that it outlives this process (the system's shell on Windows).
class InstallerStart
{
public:
    virtual ~InstallerStart() = default;
    // An error text when the program could not be started.
    virtual std::optional<QString> start(const QString &program, const QStringList &arguments) = 0;
};

std::unique_ptr<InstallerStart> createInstallerStart();

} // namespace platform
