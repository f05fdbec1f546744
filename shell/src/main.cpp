#include "AppConfig.h"
#include "AppScheme.h"
#include "ContextThread.h"
#include "DesktopIntegration.h"
#include "EngineSwitches.h"
#include "Fatal.h"
#include "Shell.h"
#include "UnixSignalWatcher.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    shell::installFatalHandler();
    const config::AppContext context = shell::buildAppContextOnOwnThread();

    shell::addEngineSwitches(config::kBrowserArguments);
    shell::addEngineSwitches(shell::kHostCandidateSwitches);
    shell::registerAppScheme();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(config::kProductName.data(), config::kProductName.size()));
    QApplication::setApplicationVersion(QString::fromUtf8(config::kVersion.data(), config::kVersion.size()));
    // The program lives in the tray: hiding or closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    shell::Shell shell(context);
    if (!shell.windowIcon().isNull())
        QApplication::setWindowIcon(shell.windowIcon());

    const std::unique_ptr<shell::DesktopIntegration> desktop = shell::createDesktopIntegration(shell);
    if (!desktop->claimSingleInstance())
        return 0;
    if (auto error = shell.createStartupWindows())
        shell::fatal("Failed to setup app: " + error->toStdString());
    if (auto error = desktop->setup())
        shell::fatal("Failed to setup app: " + error->toStdString());

    // Session end and termination take the same exit path as quitting from the tray. Installed only now: the
    // web engine resets these handlers when it starts.
    shell::UnixSignalWatcher terminationSignals({ SIGTERM, SIGHUP, SIGINT });
    QObject::connect(
        &terminationSignals, &shell::UnixSignalWatcher::received, &application, [] { QCoreApplication::exit(0); });

    const int exitCode = QApplication::exec();
    shell.runExitHooks();
    return exitCode;
}
