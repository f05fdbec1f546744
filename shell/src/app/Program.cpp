#include "app/Program.h"

#include "config/AppConfig.h"
#include "desktop/DesktopShell.h"
#include "desktop/WindowFront.h"
#include "platform/DisplaySession.h"
#include "platform/InstallerStart.h"
#include "platform/SingleInstance.h"
#include "platform/Tray.h"
#include "runtime/Shell.h"
#include "runtime/startup/ContextThread.h"
#include "runtime/startup/EngineSwitches.h"
#include "runtime/startup/Fatal.h"
#include "runtime/startup/PlatformChoice.h"
#include "runtime/startup/SoftwareRendering.h"
#include "runtime/startup/UnixSignalWatcher.h"
#include "runtime/windows/AppScheme.h"
#include "updater/Updater.h"
#include "updater/UpdaterCommands.h"
#include "updater/UpdaterSetup.h"

#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdlib>

namespace shell
{

namespace
{

// Session end and termination take the same exit path as quitting from the tray.
const std::initializer_list<int> kTerminationSignals { SIGTERM, SIGHUP, SIGINT };

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

DesktopShell *s_desktopAtExit = nullptr;

// Qt's X11 platform ends the process with exit(1) when the display connection breaks, as it does when the desktop
// session ends. That end resumes paused media too, and a session end is a normal end: status 0.
void onUnplannedExit()
{
    DesktopShell *desktop = std::exchange(s_desktopAtExit, nullptr);
    if (!desktop)
        return;
    desktop->resumeMediaOnExit();
    if (platform::displaySessionEnded())
        std::_Exit(0);
}

} // namespace

int runProgram(int argc, char *argv[], const ProgramOptions &options)
{
    installFatalHandler();
    // Before anything slow, so an early termination also ends with 0 (the signal waits in a pipe for the loop).
    UnixSignalWatcher::catchSignals(kTerminationSignals);
    config::AppContext context = buildAppContextOnOwnThread();
    const config::WindowConfig &mainWindow = context.config.windows.front();

    addEngineSwitches(mainWindow.browserArguments);
    addEngineSwitches(kHostCandidateSwitches);
    useSoftwareRendering();
    registerAppScheme();
    chooseDefaultPlatform(argc, argv);
    QApplication application(argc, argv);
    updater::UpdaterSettings updaterSettings = updater::updaterSettingsFor(context);
    if (options.adjust)
        options.adjust(context, updaterSettings);
    QApplication::setApplicationName(fromView(context.config.productName));
    QApplication::setApplicationVersion(fromView(context.config.version));
    // The program lives in the tray: hiding or closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    bool terminated = false;
    UnixSignalWatcher terminationSignals(kTerminationSignals);
    QObject::connect(&terminationSignals, &UnixSignalWatcher::received, &application, [&terminated] {
        terminated = true;
        QCoreApplication::exit(0);
    });

    // A second launch hands over before the web engine starts: it only brings the first one's window forward.
    const std::unique_ptr<platform::SingleInstance> instance
        = platform::createSingleInstance(fromView(context.config.identifier));
    const auto role = instance->claim(QDir::currentPath(), QCoreApplication::arguments());
    if (!instance->errorString().isEmpty())
        fatal("error while running the application: " + instance->errorString().toStdString());
    if (role == platform::SingleInstance::Role::Second)
        return 0;

    Shell shell(context);
    // The web engine resets the handlers of these signals when it starts.
    UnixSignalWatcher::catchSignals(kTerminationSignals);
    if (!shell.windowIcon().isNull())
        QApplication::setWindowIcon(shell.windowIcon());
    // What a later launch hands over is ignored: it only brings the program forward.
    QObject::connect(instance.get(), &platform::SingleInstance::secondInstance, instance.get(),
        [&shell] { showMain(shell.windows()); });

    DesktopShell desktop(shell.windows(), shell, shell.events(), DesktopPlatform::system(), fromView(config::kPbxHost));
    desktop.registerCommands(shell.commands());
    s_desktopAtExit = &desktop;
    std::atexit(onUnplannedExit);

    const std::unique_ptr<platform::InstallerStart> installerStart = platform::createInstallerStart();
    updater::Updater updates(updaterSettings, *installerStart);
    updater::addUpdaterCommands(shell.frameworkCommands(), updates);
    // Once the setup program runs, the program ends with 0 without the exit path: media it paused stays paused.
    // Leaving through the event loop (not at once) lets the web profile write its local storage to disk first.
    bool endingForUpdate = false;
    QObject::connect(&updates, &updater::Updater::installStarted, &application, [&endingForUpdate] {
        endingForUpdate = true;
        QCoreApplication::exit(0);
    });

    if (auto error = shell.createStartupWindows())
        fatal("Failed to setup app: " + error->toStdString());
    UnixSignalWatcher::catchSignals(kTerminationSignals);
    desktop.setupTray(platform::createTray(shell.windowIcon(), fromView(mainWindow.title)));

    const int exitCode = terminated ? 0 : QApplication::exec();
    s_desktopAtExit = nullptr;
    if (endingForUpdate)
        return 0;
    desktop.resumeMediaOnExit();
    return exitCode;
}

} // namespace shell
