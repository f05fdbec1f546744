#include "runtime/startup/SoftwareRendering.h"

#include "runtime/startup/EngineSwitches.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace shell
{

void useSoftwareRendering()
{
    // The web view draws through Qt Quick, whose scene graph would otherwise open an OpenGL context.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Without this Qt's X11 platform still loads GLX, and with it the driver, for contexts nobody draws with.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The engine composites its pages in software.
    addEngineSwitches("--disable-gpu");
}

} // namespace shell
