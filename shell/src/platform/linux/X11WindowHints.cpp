#include "platform/WindowHints.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform
{

namespace
{

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// On X11 the EWMH state atoms go on the window before it is mapped; Qt keeps the atoms it finds there when it
// adds its own (above, modal, ...) at show time. Elsewhere there is no taskbar hint to give.
class X11WindowHints : public WindowHints
{
public:
    void keepOffTaskbar(QWidget *window) override
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        xcb_connection_t *connection = x11->connection();
        const xcb_window_t id = xcb_window_t(window->winId());
        const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
        const xcb_atom_t skip[] = { internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
            internAtom(connection, "_NET_WM_STATE_SKIP_PAGER") };
        if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE)
            return;
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, skip);
        xcb_flush(connection);
    }
};

} // namespace

std::unique_ptr<WindowHints> createWindowHints()
{
    return std::make_unique<X11WindowHints>();
}

} // namespace platform
