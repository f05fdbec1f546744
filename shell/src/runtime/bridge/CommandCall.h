#pragma once

#include "runtime/bridge/CommandArgs.h"
#include "runtime/bridge/Responder.h"

#include <QString>

namespace shell
{

// One command from a window's page, as the bridge hands it on.
struct CommandCall {
    CommandArgs args;
    // Label of the window whose page sent the command.
    QString windowLabel;
    // Whether that page was served from the embedded interface files at the time of the call.
    bool fromOwnFiles = false;
    Responder responder;

    const QString &name() const { return args.command(); }
};

} // namespace shell
