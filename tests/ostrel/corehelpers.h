// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Objects made through the class objects of the library's code linked into
// the tests, where the recorder shell can stand in for the notification area.
#pragma once

#include "testobjects.h"

#include "typelib.h"

#include <gtest/gtest.h>

extern "C" com::HRESULT DllGetClassObject(const com::CLSID*, const com::IID*, void**);

namespace ostrel::test {

template <class I>
ComPtr<I> createObject(const CLSID& clsid)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(&clsid, &IClassFactory::iid, factory.putVoid()), S_OK);
    ComPtr<I> obj;
    EXPECT_EQ(factory->CreateInstance(nullptr, I::iid, obj.putVoid()), S_OK);
    return obj;
}

inline ComPtr<IDispatch> picture(const std::vector<uint8_t>& bytes)
{
    auto p = createObject<IPersistStream>(CLSID_StdPicture);
    EXPECT_EQ(p->Load(bytes), S_OK);
    return p.as<IDispatch>();
}

inline ComPtr<IDispatch> icon(QColor color) { return picture(imageFile(solidImage(color), "ICO")); }

inline Variant get(IDispatch* object, DISPID id)
{
    DispParams none;
    Variant v;
    EXPECT_EQ(object->Invoke(id, DISPATCH_PROPERTYGET, none, &v, nullptr), S_OK);
    return v;
}

inline HRESULT put(IDispatch* object, DISPID id, const Variant& value)
{
    DispParams p{{value}};
    return object->Invoke(id, id == DISPID_TrayIcon ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, p,
                          nullptr, nullptr);
}

inline int32_t pictureHandle(IDispatch* pic) { return get(pic, DISPID_PICT_HANDLE).i4(); }
inline int16_t pictureType(IDispatch* pic) { return get(pic, DISPID_PICT_TYPE).i2(); }

// A control on `site`, placed new.
inline ComPtr<IDispatch> newControl(TestSite& site)
{
    auto ole = createObject<IOleObject>(CLSID_cOstrel);
    ole->SetClientSite(&site);
    EXPECT_EQ(ole.as<IPersistPropertyBag>()->InitNew(), S_OK);
    return ole.as<IDispatch>();
}

} // namespace ostrel::test
