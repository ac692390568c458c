// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The standard picture object: an icon, a bitmap or nothing, behind a handle.
#pragma once

#include "object.h"

#include <QImage>

namespace com {

class StdPicture final : private ObjectCore, public IDispatch, public IPicture, public IPersistStream {
public:
    StdPicture() = default;
    ~StdPicture() override;
    HRESULT init() { return S_OK; }

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return queryTable({entry<IDispatch>(this), entry<IPicture>(this), entry<IPersistStream>(this)}, iid, out);
    }
    COM_REFCOUNT

    // IDispatch: Handle (0) and Type (3), read-only.
    HRESULT GetIDsOfNames(const BStr& name, DISPID* id) override;
    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep) override;

    HRESULT get_Handle(uint32_t* handle) override;
    HRESULT get_Type(int16_t* type) override;
    HRESULT get_Size(SIZE* pixels) override;
    HRESULT Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy) override;

    HRESULT GetClassID(CLSID* clsid) override;
    // Takes the bytes of an .ico or .bmp file; no bytes give an empty picture.
    HRESULT Load(const std::vector<uint8_t>& data) override;
    HRESULT Save(std::vector<uint8_t>* data) override;

private:
    void clear();

    int16_t type_ = PICTYPE_NONE;
    uint32_t handle_ = 0;
    QImage shown_;  // the image drawn and measured: the first of an icon's sizes
    std::vector<uint8_t> data_;
};

// A new picture from the bytes of a picture file.
HRESULT loadPicture(const std::vector<uint8_t>& data, IDispatch** out);

} // namespace com
