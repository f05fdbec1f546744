#pragma once

#include "platform/InstallerStart.h"

namespace platform
{

// Records what would have been started; `failure` makes every start fail with that text.
class FakeInstallerStart : public InstallerStart
{
public:
    std::optional<QString> start(const QString &program, const QStringList &arguments) override
    {
        started.push_back({ program, arguments });
        return failure;
    }

    struct Start {
        QString program;
        QStringList arguments;
    };
    std::vector<Start> started;
    std::optional<QString> failure;
};

} // namespace platform
