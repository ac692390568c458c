#include "wmhints.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstring>

#ifdef KORRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace korrin {

void setCloseBoxOnly(QWidget* window)
{
#ifdef KORRIN_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const char* name = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r)
        return;
    const xcb_atom_t hintsAtom = r->atom;
    std::free(r);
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
