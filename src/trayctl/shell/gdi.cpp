/*
 * Keeps icons and bitmaps as lists of images in one process-wide table under integer handles, and
 * paints raised or sunken edges through the QPainter of a device context. A create call adds an
 * entry and returns its handle; lookups and removals check that the handle names the right kind,
 * so an icon handle never reads or frees a bitmap. IconImages returns the stored images by value.
 */
#include "gdi.h"

#include <QPainter>

#include <unordered_map>

namespace win {
namespace {

struct GdiObject {
    bool isIcon = false;
    std::vector<QImage> images;
};

std::unordered_map<uint32_t, GdiObject>& objects()
{
    static std::unordered_map<uint32_t, GdiObject> table;
    return table;
}

// Handles start here and grow by 4, so no handle is 0, the value the create calls return for empty
// input.
uint32_t nextHandle = 0x20000;

uint32_t add(GdiObject o)
{
    const uint32_t h = nextHandle;
    nextHandle += 4;
    objects().emplace(h, std::move(o));
    return h;
}

// False for an unknown handle or one of the other kind, which then stays in the table.
bool remove(uint32_t h, bool icon)
{
    auto it = objects().find(h);
    if (it == objects().end() || it->second.isIcon != icon)
        return false;
    objects().erase(it);
    return true;
}

} // namespace

HICON CreateIconFromImages(std::vector<QImage> images)
{
    if (images.empty())
        return 0;
    return add({true, std::move(images)});
}

bool DestroyIcon(HICON icon) { return remove(icon, true); }

std::vector<QImage> IconImages(HICON icon)
{
    auto it = objects().find(icon);
    if (it == objects().end() || !it->second.isIcon)
        return {};
    return it->second.images;
}

HBITMAP CreateBitmapFromImage(QImage image)
{
    if (image.isNull())
        return 0;
    return add({false, {std::move(image)}});
}

bool DeleteObject(HBITMAP bitmap) { return remove(bitmap, false); }

QImage BitmapImage(HBITMAP bitmap)
{
    auto it = objects().find(bitmap);
    if (it == objects().end() || it->second.isIcon)
        return {};
    // A bitmap entry holds exactly one image, put there by CreateBitmapFromImage.
    return it->second.images.front();
}

bool DrawEdge(com::HDC dc, com::RECT* rc, UINT edge, UINT flags)
{
    if (!dc || !dc->painter || !rc)
        return false;
    QRgb topLeft, bottomRight;
    // When both bits are set, the raised colours win.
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
    // An empty rectangle paints nothing but still counts as success.
    if (w <= 0 || h <= 0)
        return true;
    // Bottom and right first, so the light sides own the corners they share.
    if (flags & BF_BOTTOM)
        p.fillRect(rc->left, rc->bottom - 1, w, 1, QColor(bottomRight));
    if (flags & BF_RIGHT)
        p.fillRect(rc->right - 1, rc->top, 1, h, QColor(bottomRight));
    // Top and left stop one pixel short: with w = 10 the top covers 9 pixels, leaving the
    // top-right pixel to the right side.
    if (flags & BF_TOP)
        p.fillRect(rc->left, rc->top, w - 1, 1, QColor(topLeft));
    if (flags & BF_LEFT)
        p.fillRect(rc->left, rc->top, 1, h - 1, QColor(topLeft));
    return true;
}

} // namespace win
