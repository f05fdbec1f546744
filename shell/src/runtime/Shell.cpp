#include "runtime/Shell.h"

#include "config/AppConfig.h"
#include "config/Permissions.h"
#include "runtime/bridge/Bridge.h"
#include "runtime/bridge/FrameworkCommands.h"
#include "runtime/windows/AppIcon.h"
#include "runtime/windows/AppScheme.h"
#include "runtime/windows/AppSchemeHandler.h"
#include "runtime/windows/ShellWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace shell
{

namespace
{

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString userFolder(QStandardPaths::StandardLocation location)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(fromView(config::kIdentifier));
}

// The engine makes a named profile's preference store inside the constructor, at a default place below the
// application's data folder (<data>/<application name>/QtWebEngine/<name>), before a storage path can be given (Qt
// 6.4 takes none at construction), and writes it out there once the path is set. For that moment the application
// goes by the program's identifier, so that the default is inside the program's own data folder, which an uninstall
// with --purge removes, and not in a folder of the product's name that nothing else of the program's uses.
QWebEngineProfile *newProfileInOwnFolder(const QString &storageName)
{
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(fromView(config::kIdentifier));
    auto *profile = new QWebEngineProfile(storageName);
    QCoreApplication::setApplicationName(applicationName);
    return profile;
}

// One named profile with storage and cookies on disk, shared by every window: the sign-in window's session
// cookie must reach the interface's requests, and local storage must outlive the process.
QWebEngineProfile *createProfile(const config::EmbeddedFiles &files, QObject *schemeHandlerOwner)
{
    auto *profile = newProfileInOwnFolder(QStringLiteral("softphone"));
    profile->setPersistentStoragePath(QDir(userFolder(QStandardPaths::GenericDataLocation)).filePath("webengine"));
    profile->setCachePath(QDir(userFolder(QStandardPaths::GenericCacheLocation)).filePath("webengine"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    // Ringing and the far end's audio start without a click, as the autoplay switch asks.
    profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(files, schemeHandlerOwner));
    return profile;
}

} // namespace

Shell::Shell(const config::AppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_windowIcon(toIcon(context.defaultWindowIcon))
    , m_profile(createProfile(*context.files, this))
    , m_events([this](const QString &label, const QString &message) { deliverEvent(label, message); })
    , m_router(
          [grants = context.permissions](const QString &command, const QString &windowLabel, bool fromOwnFiles) {
              const QByteArray name = command.toUtf8();
              const QByteArray label = windowLabel.toUtf8();
              return config::admits(*grants, std::string_view(name.constData(), name.size()),
                  std::string_view(label.constData(), label.size()), fromOwnFiles);
          },
          m_frameworkCommands, m_programCommands)
{
    addFrameworkCommands(m_frameworkCommands, m_windows, m_events, context.config);
    connect(&m_windows, &WindowRegistry::windowRemoved, this, [this](const QString &label) {
        m_events.forgetWindow(label);
        m_bridges.erase(label);
    });
}

Shell::~Shell()
{
    // Pages must be gone before the profile they use. A window takes the windows it owns with it, and every
    // window leaves the registry as it dies, so each is deleted once whatever the order.
    while (!m_windows.windows().isEmpty())
        delete m_windows.windows().constFirst();
    delete m_profile;
}

ShellWindow *Shell::createWindow(const WindowOptions &options)
{
    if (m_windows.find(options.label))
        return nullptr;
    ShellPage::NavigationPolicy policy = options.interfacePage ? allowInterfaceNavigation : options.allowNavigation;
    if (!policy)
        policy = [](const QUrl &, bool) { return false; };

    auto *page = new ShellPage(options.label, m_profile, std::move(policy));
    if (options.interfacePage) {
        auto *bridge = new Bridge(page, m_router, page);
        installBridge(page, bridge);
        m_bridges[options.label] = bridge;
        page->retryFailedLoads();
    }

    auto *window = new ShellWindow(page, options.owner, options.flags);
    window->setWindowTitle(options.title);
    window->setWindowIcon(m_windowIcon);
    window->resize(options.innerSize.toSize());
    if (options.position)
        window->move(*options.position);
    if (!options.activate)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_windows.add(window);

    page->load(options.url);
    if (options.visible)
        window->show();
    return window;
}

std::optional<QString> Shell::createStartupWindows()
{
    for (const config::WindowConfig &configured : m_context.config.windows) {
        if (!configured.createdAtStartup)
            continue;
        WindowOptions options;
        options.label = fromView(configured.label);
        options.url = interfaceUrl(fromView(configured.page));
        options.title = fromView(configured.title);
        options.innerSize = QSizeF(configured.width, configured.height);
        ShellWindow *window = createWindow(options);
        if (!window)
            return QStringLiteral("a window labelled \"%1\" already exists").arg(options.label);
        // The main window lives in the tray: closing it only hides it.
        if (options.label == fromView(config::kMainWindowLabel))
            window->setCloseAction([] { return ShellWindow::CloseAction::Hide; });
    }
    return std::nullopt;
}

void Shell::deliverEvent(const QString &label, const QString &message)
{
    const auto found = m_bridges.find(label);
    if (found != m_bridges.end() && found->second)
        found->second->pushEvent(message);
}

} // namespace shell
