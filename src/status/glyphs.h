// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QColor>
#include <QPixmap>

namespace korrin {

// The small window-control pictures of the strip and the popup menu.
enum class Glyph { Restore, Minimise, Close, Square };

// 12 x 10 pixels, black on light grey.
constexpr int kGlyphWidth = 12;
constexpr int kGlyphHeight = 10;
inline QColor glyphBackground() { return QColor(191, 191, 191); }

QPixmap glyph(Glyph which);

} // namespace korrin
