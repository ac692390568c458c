// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Icons behind 32-bit handles, and the edge drawing of controls.
#pragma once

#include "../com/interfaces.h"
#include "window.h"

#include <QImage>

#include <vector>

namespace win {

using HICON = uint32_t;

// One icon may carry several sizes of the same picture.
HICON CreateIconFromImages(std::vector<QImage> images);
bool DestroyIcon(HICON icon);
std::vector<QImage> IconImages(HICON icon);  // empty for an unknown handle

constexpr UINT BDR_RAISEDOUTER = 0x1;
constexpr UINT BDR_SUNKENOUTER = 0x2;

constexpr UINT BF_LEFT = 0x1;
constexpr UINT BF_TOP = 0x2;
constexpr UINT BF_RIGHT = 0x4;
constexpr UINT BF_BOTTOM = 0x8;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_SOFT = 0x1000;

// The colours of three-dimensional objects.
constexpr QRgb kColorBtnFace = qRgb(240, 240, 240);
constexpr QRgb kColorHighlight = qRgb(255, 255, 255);
constexpr QRgb kColor3DLight = qRgb(227, 227, 227);
constexpr QRgb kColor3DShadow = qRgb(160, 160, 160);
constexpr QRgb kColor3DDkShadow = qRgb(105, 105, 105);

// A one-pixel outer edge along the sides that `flags` names, inside `rc`
// (right and bottom exclusive).
bool DrawEdge(com::HDC dc, com::RECT* rc, UINT edge, UINT flags);

} // namespace win
