// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/wmhints.h"

#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#ifdef KORRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace korrin {

#ifdef KORRIN_HAVE_XCB

xcb_connection_t* x11Connection()
{
    // Only the xcb platform has an X connection; under any other Qt platform this is null, and the
    // callers here then do nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // qApp is null before the application object exists.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t x11Root(xcb_connection_t* c)
{
    // The root of the first screen in the server's setup.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint32_t x11Atom(xcb_connection_t* c, const char* name)
{
    // A round trip that waits for the server. With only_if_exists 0, the atom is made if it is not
    // there yet, so none comes back only when no reply does; xcb allocates the reply, and free
    // releases it.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

namespace {

xcb_window_t idOf(QWidget* window)
{
    // winId makes the native window if it does not exist yet.
    return static_cast<xcb_window_t>(window->winId());
}

// A request about a managed window goes to the root, where the window
// manager listens for it; at most five values.
void askManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    // Zeroed first, so data slots not given are sent as 0.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(c, 0, x11Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// The managed windows, bottom first.
QList<xcb_window_t> stacking(xcb_connection_t* c)
{
    QList<xcb_window_t> out;
    // Up to 4096 32-bit items; a longer window list is cut short.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, x11Root(c), x11Atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    // A missing property comes back with format 0, which leaves the list empty.
    if (r && r->format == 32) {
        const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            out.append(v[i]);
    }
    std::free(r);
    return out;
}

// A window not yet mapped carries the states in its own property.
void presetNetWmStates(QWidget* window, std::initializer_list<const char*> names)
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_window_t w = idOf(window);
    const xcb_atom_t netState = x11Atom(c, "_NET_WM_STATE");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // With no property, have is null and count is 0, so the search below finds nothing and each
    // state is appended.
    const auto* have = r && r->format == 32 ? static_cast<const xcb_atom_t*>(xcb_get_property_value(r)) : nullptr;
    const int count = have ? xcb_get_property_value_length(r) / 4 : 0;
    for (const char* name : names) {
        const xcb_atom_t a = x11Atom(c, name);
        // Only states not already present are appended, so repeated calls add no duplicates.
        if (std::find(have, have + count, a) == have + count)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, w, netState, XCB_ATOM_ATOM, 32, 1, &a);
    }
    std::free(r);
    // No reply is awaited, so the requests are flushed to go out now.
    xcb_flush(c);
}

// A managed window asks the window manager.
void addNetWmStates(QWidget* window, std::initializer_list<const char*> names)
{
    // Before the window is shown, the manager has not taken it on, so the states go into the
    // property instead.
    if (!window->isVisible()) {
        presetNetWmStates(window, names);
        return;
    }
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_atom_t netState = x11Atom(c, "_NET_WM_STATE");
    for (const char* name : names)
        askManager(c, idOf(window), netState, {1 /* add */, x11Atom(c, name), 0, 1 /* normal application */});
    xcb_flush(c);
}

} // namespace

#else

xcb_connection_t* x11Connection()
{
    return nullptr;
}

std::uint32_t x11Root(xcb_connection_t*)
{
    return 0;
}

std::uint32_t x11Atom(xcb_connection_t*, const char*)
{
    return 0;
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
    // Deferred by one turn of the event loop, so the window is mapped when the request goes; the
    // guard skips the request if the window is gone.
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

unsigned long windowAbove(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = x11Connection();
    if (!c)
        return 0;
    const QList<xcb_window_t> list = stacking(c);
    const qsizetype at = list.indexOf(idOf(window));
    // The list is bottom first, so the next entry is the window directly above; a topmost or
    // unlisted window gives 0.
    return at >= 0 && at + 1 < list.size() ? list[at + 1] : 0;
#else
    (void)window;
    return 0;
#endif
}

void restackBelow(QWidget* window, unsigned long sibling)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = x11Connection();
    // A sibling no longer in the manager's list is not named in a request.
    if (!c || !sibling || !stacking(c).contains(xcb_window_t(sibling)))
        return;
    // From a pager: the manager does as asked.
    askManager(c, idOf(window), x11Atom(c, "_NET_RESTACK_WINDOW"), {2, uint32_t(sibling), XCB_STACK_MODE_BELOW});
    xcb_flush(c);
#else
    (void)window;
    (void)sibling;
#endif
}

void setCloseBoxOnly(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_atom_t hintsAtom = x11Atom(c, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // flags: functions and decorations given; functions: move, close;
    // decorations: border, title, window menu.
    enum : uint32_t { Functions = 1, Decorations = 2, FuncMove = 4, FuncClose = 32 };
    enum : uint32_t { DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
    // Five 32-bit fields: flags, functions, decorations, then input mode and status, left at 0.
    const uint32_t hints[5] = {Functions | Decorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu,
                               0, 0};
    // The property's type is the hints atom itself; replacing it drops any hints set before.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, idOf(window), hintsAtom, hintsAtom, 32, 5, hints);
    xcb_flush(c);
#else
    (void)window;
#endif
}

} // namespace korrin
