#include "platform/wmhints.h"

#include <QGuiApplication>
#include <QList>
#include <QWidget>
#include <cstring>

#ifdef KORRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace korrin {

#ifdef KORRIN_HAVE_XCB
namespace {

xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The managed windows, bottom first.
QList<xcb_window_t> stacking(xcb_connection_t* c)
{
    QList<xcb_window_t> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootOf(c), atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            out.append(v[i]);
    }
    std::free(r);
    return out;
}

} // namespace
#endif

unsigned long windowAbove(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const QList<xcb_window_t> list = stacking(c);
    const qsizetype at = list.indexOf(static_cast<xcb_window_t>(window->winId()));
    return at >= 0 && at + 1 < list.size() ? list[at + 1] : 0;
#else
    (void)window;
    return 0;
#endif
}

void restackBelow(QWidget* window, unsigned long sibling)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = connection();
    if (!c || !sibling || !stacking(c).contains(xcb_window_t(sibling)))
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window->winId());
    ev.type = atom(c, "_NET_RESTACK_WINDOW");
    ev.data.data32[0] = 2; // from a pager: the manager does as asked
    ev.data.data32[1] = uint32_t(sibling);
    ev.data.data32[2] = XCB_STACK_MODE_BELOW;
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
#else
    (void)window;
    (void)sibling;
#endif
}

void setCloseBoxOnly(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_atom_t hintsAtom = atom(c, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // flags: functions and decorations given; functions: move, close;
    // decorations: border, title, window menu.
    enum : uint32_t { Functions = 1, Decorations = 2, FuncMove = 4, FuncClose = 32 };
    enum : uint32_t { DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
    const uint32_t hints[5] = {Functions | Decorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu,
                               0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hintsAtom, hintsAtom,
                        32, 5, hints);
    xcb_flush(c);
#else
    (void)window;
#endif
}

} // namespace korrin
