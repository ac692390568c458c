// The type library OstrelCtl, described in code.
#pragma once

#include "OstrelCtl.h"
#include "com/typeinfo.h"

namespace OstrelCtl {

const com::TypeLibDesc& TypeLib();
const com::TypeDesc& cOstrelClass();
const com::TypeDesc& GeneralClass();

} // namespace OstrelCtl
