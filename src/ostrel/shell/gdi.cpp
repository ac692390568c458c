// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "gdi.h"

#include <QPainter>

#include <unordered_map>

namespace win {
namespace {

// Icons by handle, each with its sizes.
std::unordered_map<uint32_t, std::vector<QImage>>& icons()
{
    // Built on first call, so the table exists before any handle is made, whatever order static
    // objects start in.
    static std::unordered_map<uint32_t, std::vector<QImage>> table;
    return table;
}

// Handles rise by 4 from here, so a destroyed icon's handle stays unknown rather than naming a
// newer icon, and 0 is never a live handle.
uint32_t nextHandle = 0x20000;

} // namespace

HICON CreateIconFromImages(std::vector<QImage> images)
{
    // An icon with no pictures gets no handle; 0 tells the caller nothing was stored.
    if (images.empty())
        return 0;
    const uint32_t h = nextHandle;
    nextHandle += 4;
    icons().emplace(h, std::move(images));
    return h;
}

// True only when the handle named a stored icon; a second call with it returns false.
bool DestroyIcon(HICON icon) { return icons().erase(icon) == 1; }

std::vector<QImage> IconImages(HICON icon)
{
    auto it = icons().find(icon);
    // Returns a copy of the stored list, or an empty list for an unknown handle.
    return it == icons().end() ? std::vector<QImage>() : it->second;
}

bool DrawEdge(com::HDC dc, com::RECT* rc, UINT edge, UINT flags)
{
    if (!dc || !dc->painter || !rc)
        return false;
    QRgb topLeft, bottomRight;
    // Raised wins if edge sets both bits, and an edge with neither draws nothing and returns
    // false. BF_SOFT changes only the top-left colour.
    if (edge & BDR_RAISEDOUTER) {
        topLeft = (flags & BF_SOFT) ? kColorHighlight : kColor3DLight;
        bottomRight = kColor3DDkShadow;
    } else if (edge & BDR_SUNKENOUTER) {
        topLeft = (flags & BF_SOFT) ? kColor3DDkShadow : kColor3DShadow;
        bottomRight = kColorHighlight;
    } else {
        return false;
    }
    QPainter& p = *dc->painter;
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    // An empty or inverted rectangle draws nothing yet counts as success.
    if (w <= 0 || h <= 0)
        return true;
    // Bottom and right first, so the light sides own the corners they share.
    if (flags & BF_BOTTOM)
        p.fillRect(rc->left, rc->bottom - 1, w, 1, QColor(bottomRight));
    if (flags & BF_RIGHT)
        p.fillRect(rc->right - 1, rc->top, 1, h, QColor(bottomRight));
    // Example: rc from 0,0 to 10,5 with BF_RECT. The bottom row is y=4 over x 0..9 and the right
    // column is x=9 over y 0..4. Then the top row is y=0 over x 0..8 and the left column is x=0
    // over y 0..3.
    if (flags & BF_TOP)
        p.fillRect(rc->left, rc->top, w - 1, 1, QColor(topLeft));
    if (flags & BF_LEFT)
        p.fillRect(rc->left, rc->top, 1, h - 1, QColor(topLeft));
    return true;
}

} // namespace win
