// The type library OstrelCtl, described in code.
#pragma once

#include "OstrelCtl.h"
#include "com/typeinfo.h"

namespace OstrelCtl {

constexpr com::DISPID DISPID_TrayIcon = 0x68030001;
constexpr com::DISPID DISPID_TrayTip = com::DISPID_TEXT;
constexpr com::DISPID DISPID_InTray = 0x68030000;

constexpr com::DISPID DISPID_MouseMove = 1;
constexpr com::DISPID DISPID_MouseDown = 2;
constexpr com::DISPID DISPID_MouseUp = 3;
constexpr com::DISPID DISPID_MouseDblClick = 4;

const com::TypeLibDesc& TypeLib();
const com::TypeDesc& cOstrelClass();
const com::TypeDesc& GeneralClass();

} // namespace OstrelCtl
