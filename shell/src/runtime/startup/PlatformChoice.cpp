/*
 * Picks xcb as the Qt platform only when neither the environment nor the command line names one,
 * and writes that choice to QT_QPA_PLATFORM.
 */
#include "runtime/startup/PlatformChoice.h"

#include <QtGlobal>

#include <cstring>

namespace shell
{

QByteArray defaultPlatform(const QByteArray &chosenInEnvironment, int argc, const char *const *argv)
{
    if (!chosenInEnvironment.isEmpty())
        return {};
    // argv[0] is the program name, so scanning starts at 1; both the separate form and the '='
    // form of the option count.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0
            || std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
            return {};
    }
    return QByteArrayLiteral("xcb");
}

void chooseDefaultPlatform(int argc, const char *const *argv)
{
    const QByteArray platform = defaultPlatform(qgetenv("QT_QPA_PLATFORM"), argc, argv);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace shell
