// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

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

} // namespace korrin
