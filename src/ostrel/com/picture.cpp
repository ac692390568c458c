// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "picture.h"

#include "../shell/gdi.h"
#include "entrypoints.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace com {

// Destruction goes through clear, so an icon's handle is released when the picture dies.
StdPicture::~StdPicture() { clear(); }

void StdPicture::clear()
{
    // Only an icon owns a handle that must be destroyed; a bitmap or an empty picture keeps
    // handle_ at 0.
    if (type_ == PICTYPE_ICON)
        win::DestroyIcon(handle_);
    type_ = PICTYPE_NONE;
    handle_ = 0;
    shown_ = QImage();
    data_.clear();
}

HRESULT StdPicture::GetIDsOfNames(const BStr& name, DISPID* id)
{
    if (equalsNoCase(name, u"Handle"))
        *id = DISPID_PICT_HANDLE;
    else if (equalsNoCase(name, u"Type"))
        *id = DISPID_PICT_TYPE;
    else
        return DISP_E_UNKNOWNNAME;
    return S_OK;
}

HRESULT StdPicture::Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo*)
{
    // Only a property read with no arguments is served, so a put, a method call or a read with
    // arguments all report the member as not found, which keeps both properties read-only.
    if (!(flags & DISPATCH_PROPERTYGET) || !params.args.empty())
        return DISP_E_MEMBERNOTFOUND;
    Variant v;
    if (id == DISPID_PICT_HANDLE)
        v = Variant::fromI4(int32_t(handle_));
    else if (id == DISPID_PICT_TYPE)
        v = Variant::fromI2(type_);
    else
        return DISP_E_MEMBERNOTFOUND;
    // The result pointer may be null; the read still succeeds.
    if (result)
        *result = v;
    return S_OK;
}

HRESULT StdPicture::get_Handle(uint32_t* handle)
{
    *handle = handle_;
    return S_OK;
}

HRESULT StdPicture::get_Type(int16_t* type)
{
    *type = type_;
    return S_OK;
}

HRESULT StdPicture::get_Size(SIZE* pixels)
{
    *pixels = {shown_.width(), shown_.height()};
    return S_OK;
}

HRESULT StdPicture::Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy)
{
    if (!dc || !dc->painter)
        return E_INVALIDARG;
    // An empty picture draws nothing but still succeeds.
    if (!shown_.isNull())
        dc->painter->drawImage(QRect(x, y, cx, cy), shown_);
    return S_OK;
}

HRESULT StdPicture::GetClassID(CLSID* clsid)
{
    *clsid = CLSID_StdPicture;
    return S_OK;
}

HRESULT StdPicture::Load(const std::vector<uint8_t>& data)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    // No bytes clear the picture to PICTYPE_NONE and succeed instead of failing.
    if (bytes.isEmpty()) {
        clear();
        return S_OK;
    }
    // The format is chosen only from the leading bytes; data that matches neither test yields no
    // images and ends in CTL_E_INVALIDPICTURE.
    const bool ico = bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0;
    const bool bmp = bytes.startsWith("BM");
    std::vector<QImage> images;
    if (ico || bmp) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, ico ? "ico" : "bmp");
        QImage img;
        // Every image in the file is read and converted to ARGB32, stopping when a read fails or
        // there is no next image.
        while (reader.read(&img)) {
            images.push_back(img.convertToFormat(QImage::Format_ARGB32));
            if (!reader.jumpToNextImage())
                break;
        }
    }
    // A failed load leaves the previous picture untouched, because clear runs only after decoding
    // has succeeded.
    if (images.empty())
        return CTL_E_INVALIDPICTURE;
    clear();
    shown_ = images.front();
    if (ico) {
        type_ = PICTYPE_ICON;
        handle_ = win::CreateIconFromImages(std::move(images));
    } else {
        // Only an icon's handle is ever handed on (to the notification area);
        // a bitmap is kept to be drawn and, by the control, refused.
        type_ = PICTYPE_BITMAP;
    }
    // The raw bytes are kept so that Save writes back exactly what was loaded.
    data_ = data;
    return S_OK;
}

HRESULT StdPicture::Save(std::vector<uint8_t>* data)
{
    *data = data_;
    return S_OK;
}

HRESULT loadPicture(const std::vector<uint8_t>& data, IDispatch** out)
{
    ComPtr<IPersistStream> p;
    // p holds the only reference until the QueryInterface below adds the caller's, so if Load
    // fails the new picture dies when p goes out of scope.
    HRESULT hr = createInstance<StdPicture>(IPersistStream::iid, p.putVoid());
    if (FAILED(hr))
        return hr;
    if (hr = p->Load(data); FAILED(hr))
        return hr;
    return p->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(out));
}

} // namespace com
