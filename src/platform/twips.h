#pragma once
#include <QRect>
#include <QSize>

class QWidget;

namespace korrin {

// 15 twips to a pixel at 96 dpi; Qt scales logical pixels for other densities.
constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
constexpr int twips(int pixels) { return pixels * kTwipsPerPixel; }
// Pixels of a desktop position, which may lie left of or above the origin.
constexpr int pxAt(int twips) { return twips < 0 ? -px(-twips) : px(twips); }
inline QRect rectTw(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// Fixes a window's inside size in twips. The window sizes are those of the
// area the controls are laid out in; the frame comes on top.
void setClientSizeTw(QWidget* window, int widthTw, int heightTw);

// Window-manager states that Qt offers no call for (X11; nothing elsewhere).
// Call from showEvent: the request goes out once the window is mapped.
void setSkipTaskbar(QWidget* window);
void setKeepAbove(QWidget* window);
// The skip-taskbar and skip-pager states written into the window's own
// property. Call from showEvent, which Qt sends before it maps the window:
// the window manager reads the property when it takes the window on, so a
// manager that has not taken it on yet cannot miss the request.
void presetSkipTaskbar(QWidget* window);

} // namespace korrin
