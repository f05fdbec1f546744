#include "config/AppConfig.h"
#include "desktop/DesktopShell.h"
#include "desktop/WindowFront.h"
#include "lib/AppScheme.h"
#include "lib/ContextThread.h"
#include "lib/EngineSwitches.h"
#include "lib/Fatal.h"
#include "lib/Shell.h"
#include "lib/UnixSignalWatcher.h"
#include "platform/SingleInstance.h"
#include "platform/Tray.h"

#include <QApplication>
#include <QDir>

#include <csignal>

namespace
{

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    shell::installFatalHandler();
    const config::AppContext context = shell::buildAppContextOnOwnThread();
    const config::WindowConfig &mainWindow = context.config.windows.front();

    shell::addEngineSwitches(mainWindow.browserArguments);
    shell::addEngineSwitches(shell::kHostCandidateSwitches);
    shell::registerAppScheme();
    QApplication application(argc, argv);
    QApplication::setApplicationName(fromView(context.config.productName));
    QApplication::setApplicationVersion(fromView(context.config.version));
    // The program lives in the tray: hiding or closing windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    shell::Shell shell(context);
    if (!shell.windowIcon().isNull())
        QApplication::setWindowIcon(shell.windowIcon());

    const std::unique_ptr<platform::SingleInstance> instance
        = platform::createSingleInstance(fromView(context.config.identifier));
    const auto role = instance->claim(QDir::currentPath(), QCoreApplication::arguments());
    if (!instance->errorString().isEmpty())
        shell::fatal("error while running the application: " + instance->errorString().toStdString());
    if (role == platform::SingleInstance::Role::Second)
        return 0;
    // What a later launch hands over is ignored: it only brings the program forward.
    QObject::connect(instance.get(), &platform::SingleInstance::secondInstance, instance.get(),
        [&shell] { shell::showMain(shell.windows()); });

    shell::DesktopShell desktop(
        shell.windows(), shell, shell.events(), shell::DesktopPlatform::system(), fromView(config::kPbxHost));
    desktop.registerCommands(shell.commands());

    if (auto error = shell.createStartupWindows())
        shell::fatal("Failed to setup app: " + error->toStdString());
    desktop.setupTray(platform::createTray(shell.windowIcon(), fromView(mainWindow.title)));

    // Session end and termination take the same exit path as quitting from the tray. Installed only now: the
    // web engine resets these handlers when it starts.
    shell::UnixSignalWatcher terminationSignals({ SIGTERM, SIGHUP, SIGINT });
    QObject::connect(
        &terminationSignals, &shell::UnixSignalWatcher::received, &application, [] { QCoreApplication::exit(0); });

    const int exitCode = QApplication::exec();
    desktop.resumeMediaOnExit();
    return exitCode;
}
