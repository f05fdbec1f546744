#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace updater
{

// Starts a downloaded setup program on its own, so that it outlives this process.
class InstallerStart
{
public:
    virtual ~InstallerStart() = default;
    // An error text when the program could not be started.
    virtual std::optional<QString> start(const QString &program, const QStringList &arguments) = 0;
};

} // namespace updater
