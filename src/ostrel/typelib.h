// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The type library OstrelCtl, described in code.
#pragma once

#include "OstrelCtl.h"
#include "com/typeinfo.h"

namespace ostrel {

const com::TypeLibDesc& TypeLib();
const com::TypeDesc& cOstrelClass();
const com::TypeDesc& GeneralClass();

} // namespace ostrel
