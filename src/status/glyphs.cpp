// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/glyphs.h"

#include <QImage>
#include <QPainter>

namespace korrin {

namespace {

// One row of text a pixel row; 'X' is black.
using Pattern = const char* const[kGlyphHeight];

// Every pattern has kGlyphHeight rows, and glyph() reads the first kGlyphWidth characters of each
// row, so each row needs at least 12 characters.
Pattern kRestore = {
    "...XXXXXX...",
    "...XXXXXX...",
    "...X....X...",
    ".XXXXXX.X...",
    ".XXXXXX.X...",
    ".X....XXX...",
    ".X....X.....",
    ".X....X.....",
    ".XXXXXX.....",
    "............",
};
Pattern kMinimise = {
    "............",
    "............",
    "............",
    "............",
    "............",
    "............",
    "............",
    "..XXXXXX....",
    "..XXXXXX....",
    "............",
};
Pattern kClose = {
    "............",
    "..XX....XX..",
    "...XX..XX...",
    "....XXXX....",
    ".....XX.....",
    "....XXXX....",
    "...XX..XX...",
    "..XX....XX..",
    "............",
    "............",
};
Pattern kSquare = {
    ".XXXXXXXXX..",
    ".XXXXXXXXX..",
    ".X.......X..",
    ".X.......X..",
    ".X.......X..",
    ".X.......X..",
    ".X.......X..",
    ".X.......X..",
    ".XXXXXXXXX..",
    "............",
};

} // namespace

QPixmap glyph(Glyph which)
{
    // The initial value means a value outside the switch still gives the Restore picture.
    const char* const* rows = kRestore;
    switch (which) {
    case Glyph::Restore: rows = kRestore; break;
    case Glyph::Minimise: rows = kMinimise; break;
    case Glyph::Close: rows = kClose; break;
    case Glyph::Square: rows = kSquare; break;
    }
    QImage img(kGlyphWidth, kGlyphHeight, QImage::Format_RGB32);
    QPainter p(&img);
    // A new QImage holds undefined pixels, so the whole image is painted with the background
    // first.
    p.fillRect(img.rect(), glyphBackground());
    // Each 'X' becomes one black pixel, and any other character keeps the grey. In kMinimise, rows
    // 7 and 8 at columns 2 to 7 give a 6 x 2 bar.
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            if (rows[y][x] == 'X')
                p.fillRect(x, y, 1, 1, Qt::black);
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace korrin
