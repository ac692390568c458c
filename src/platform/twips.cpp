#include "platform/twips.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#ifdef KORRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace korrin {

void setClientSizeTw(QWidget* window, int widthTw, int heightTw)
{
    window->setFixedSize(px(widthTw), px(heightTw));
}

#ifdef KORRIN_HAVE_XCB
static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t ck = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, ck, nullptr);
    if (!r)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
}

static xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A window not yet mapped carries the states in its own property.
static void presetNetWmStates(QWidget* window, std::initializer_list<const char*> names)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_window_t w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netState = atom(c, "_NET_WM_STATE");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    const auto* have = r && r->format == 32 ? static_cast<const xcb_atom_t*>(xcb_get_property_value(r)) : nullptr;
    const int count = have ? xcb_get_property_value_length(r) / 4 : 0;
    for (const char* name : names) {
        const xcb_atom_t a = atom(c, name);
        if (std::find(have, have + count, a) == have + count)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, w, netState, XCB_ATOM_ATOM, 32, 1, &a);
    }
    free(r);
    xcb_flush(c);
}

// A managed window asks the window manager.
static void addNetWmStates(QWidget* window, std::initializer_list<const char*> names)
{
    if (!window->isVisible()) {
        presetNetWmStates(window, names);
        return;
    }
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_window_t w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netState = atom(c, "_NET_WM_STATE");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const char* name : names) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = netState;
        ev.data.data32[0] = 1; // add
        ev.data.data32[1] = atom(c, name);
        ev.data.data32[3] = 1; // normal application
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c);
}
#endif

void presetSkipTaskbar(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    presetNetWmStates(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
#else
    (void)window;
#endif
}

void setSkipTaskbar(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    QPointer<QWidget> w(window);
    QTimer::singleShot(0, window, [w] {
        if (w)
            addNetWmStates(w, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    });
#else
    (void)window;
#endif
}

void setKeepAbove(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    addNetWmStates(window, {"_NET_WM_STATE_ABOVE"});
#else
    (void)window;
#endif
}

} // namespace korrin
