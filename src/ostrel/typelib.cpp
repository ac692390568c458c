// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "typelib.h"

namespace ostrel {
namespace {

using namespace com;

// Members refer to each other by address. The pointers stay good because the only instance is the
// static in library(), which is never copied or moved.
struct Library {
    // Each property appears twice under one DISPID: a put entry taking one argument and a get
    // entry taking none. TrayIcon is put by reference, the other two by value.
    TypeDesc iCOstrel{
        u"_cOstrel", TypeKind::Interface, IID__cOstrel, TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL, nullptr, nullptr,
        {
            {u"TrayIcon", DISPID_TrayIcon, INVOKE_PROPERTYPUTREF, u"Picture", {{u"Icon", u"Picture", true}}},
            {u"TrayIcon", DISPID_TrayIcon, INVOKE_PROPERTYGET, u"Picture", {}},
            {u"TrayTip", DISPID_TrayTip, INVOKE_PROPERTYPUT, u"String", {{u"Tip", u"String", true}}},
            {u"TrayTip", DISPID_TrayTip, INVOKE_PROPERTYGET, u"String", {}},
            {u"InTray", DISPID_InTray, INVOKE_PROPERTYPUT, u"Boolean", {{u"Show", u"Boolean", true}}},
            {u"InTray", DISPID_InTray, INVOKE_PROPERTYGET, u"Boolean", {}},
        }};
    // The events: MouseMove passes only the icon id, while the three button events pass the button
    // first and then the id. An empty return type marks each as returning nothing.
    TypeDesc eCOstrel{
        u"__cOstrel", TypeKind::DispInterface, DIID___cOstrel, TYPEFLAG_FHIDDEN, nullptr, nullptr,
        {
            {u"MouseMove", DISPID_MouseMove, INVOKE_FUNC, u"", {{u"Id", u"Long", true}}},
            {u"MouseDown", DISPID_MouseDown, INVOKE_FUNC, u"", {{u"Button", u"Integer", true}, {u"Id", u"Long", true}}},
            {u"MouseUp", DISPID_MouseUp, INVOKE_FUNC, u"", {{u"Button", u"Integer", true}, {u"Id", u"Long", true}}},
            {u"MouseDblClick", DISPID_MouseDblClick, INVOKE_FUNC, u"",
             {{u"Button", u"Integer", true}, {u"Id", u"Long", true}}},
        }};
    // The control's class, bound to the dual interface and the event interface above.
    TypeDesc cOstrel{u"cOstrel", TypeKind::CoClass, CLSID_cOstrel, TYPEFLAG_FCONTROL, &iCOstrel, &eCOstrel, {}};
    TypeDesc iGeneral{u"_General", TypeKind::Interface, IID__General, TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL,
                      nullptr, nullptr, {}};
    // General has an interface with no members and no event interface.
    TypeDesc general{u"General", TypeKind::CoClass, CLSID_General, 0, &iGeneral, nullptr, {}};
    // Lists all five descriptions, classes before their interfaces.
    TypeLibDesc lib{u"OstrelCtl", LIBID_OstrelCtl, 1, 1, 0x409, LIBFLAG_FCONTROL, u"Ostrel tray icon control",
                    {&cOstrel, &iCOstrel, &eCOstrel, &general, &iGeneral}};
};

const Library& library()
{
    // Built once, on first call; every accessor below returns a reference into this one object.
    static const Library lib;
    return lib;
}

} // namespace

const TypeLibDesc& TypeLib() { return library().lib; }
const TypeDesc& cOstrelClass() { return library().cOstrel; }
const TypeDesc& GeneralClass() { return library().general; }

} // namespace ostrel
