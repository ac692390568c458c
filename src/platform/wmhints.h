// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <cstdint>

class QWidget;
struct xcb_connection_t;

namespace korrin {

// What the windows ask of the window manager that Qt offers no call for. All
// of it is X11; elsewhere each call does nothing.

// Window-manager states. Call from showEvent: the request goes out once the
// window is mapped.
void setSkipTaskbar(QWidget* window);
void setKeepAbove(QWidget* window);
// The skip-taskbar and skip-pager states written into the window's own
// property. Call from showEvent, which Qt sends before it maps the window:
// the window manager reads the property when it takes the window on, so a
// manager that has not taken it on yet cannot miss the request.
void presetSkipTaskbar(QWidget* window);

// Asks the window manager for a fixed dialog frame with a title and a close
// box only: no minimise, maximise or resize (Motif hints). Call from
// showEvent, before the window is mapped.
void setCloseBoxOnly(QWidget* window);

// The managed window directly above this one in the window manager's
// stacking order; 0 when none is, or off X11.
unsigned long windowAbove(QWidget* window);
// Puts the window directly below `sibling` in the stacking order, if that
// window is still managed; nothing when `sibling` is 0.
void restackBelow(QWidget* window, unsigned long sibling);

// For code that talks to the X server itself. The connection Qt's windows
// are on; null off X11.
xcb_connection_t* x11Connection();
// The root window of the connection's screen.
std::uint32_t x11Root(xcb_connection_t* c);
// An atom by name; 0 (none) when the server gives no answer.
std::uint32_t x11Atom(xcb_connection_t* c, const char* name);

} // namespace korrin
