// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The entry points of a self-registering in-process server, and the classes
// that every such library serves besides its own.
#pragma once

#include "interfaces.h"

namespace com {

extern "C" {
using DllGetClassObjectFn = HRESULT (*)(const CLSID* clsid, const IID* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
}

// The standard picture object; created empty, filled through IPersistStream::Load
// with the bytes of an icon or bitmap file.
constexpr CLSID CLSID_StdPicture = makeGuid("F1B558A9-7024-44A1-991C-E27C1A4BF0AB");

// The stock page for properties of picture type; the host supplies it.
constexpr CLSID CLSID_StandardPicture = makeGuid("70A13C79-3BA7-4EFB-89F4-6BACC868ADE2");

} // namespace com
