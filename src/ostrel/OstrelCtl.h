// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The identifiers of the type library OstrelCtl and its entities, and the
// dispatch ids that hosts call the control and receive its events by.
#pragma once

#include "com/dispatch.h"
#include "com/guid.h"

namespace ostrel {

constexpr com::GUID LIBID_OstrelCtl = com::makeGuid("9F179AA4-C1C2-408B-9163-404087BE6054");
constexpr com::CLSID CLSID_cOstrel = com::makeGuid("2D345CA2-4746-4DCB-A5A5-68BC7FDC0FF0");
constexpr com::IID IID__cOstrel = com::makeGuid("5B9CD3AC-148A-4D64-BBE1-BE4EC6F6B1E9");
constexpr com::IID DIID___cOstrel = com::makeGuid("753533AA-97E6-4D5C-A3E2-5A2CDD39CD18");
constexpr com::CLSID CLSID_General = com::makeGuid("BA82DF63-268A-4FA2-89ED-116F83B7DBAD");
constexpr com::IID IID__General = com::makeGuid("14ABC326-1622-4C60-9E36-A3F055B4508D");

constexpr char kProgId_cOstrel[] = "OstrelCtl.cOstrel";

// Properties of _cOstrel. TrayIcon is set with DISPATCH_PROPERTYPUTREF, the
// other two with DISPATCH_PROPERTYPUT.
constexpr com::DISPID DISPID_TrayIcon = 0x68030001;  // Picture
constexpr com::DISPID DISPID_TrayTip = com::DISPID_TEXT;  // String
constexpr com::DISPID DISPID_InTray = 0x68030000;  // Boolean

// Events of __cOstrel, called on the sink as DISPATCH_METHOD. Button is a
// 16-bit integer (1 left, 2 right), Id a 32-bit one (the icon, always 0).
constexpr com::DISPID DISPID_MouseMove = 1;      // (Id)
constexpr com::DISPID DISPID_MouseDown = 2;      // (Button, Id)
constexpr com::DISPID DISPID_MouseUp = 3;        // (Button, Id)
constexpr com::DISPID DISPID_MouseDblClick = 4;  // (Button, Id)

} // namespace ostrel

// The name these identifiers were first published under; code written against
// it keeps building.
namespace OstrelCtl = ostrel;
