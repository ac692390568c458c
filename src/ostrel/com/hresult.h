// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Result codes. Negative values are failures.
#pragma once

#include <cstdint>

namespace com {

using HRESULT = int32_t;

// Any non-negative code counts as success, so S_FALSE (1) passes SUCCEEDED just as S_OK does; only
// the sign bit marks a failure.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

// These hex values are above INT32_MAX, so the cast to the signed type makes them negative and
// FAILED reports them as failures.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);
constexpr HRESULT SELFREG_E_CLASS = HRESULT(0x80040201);

constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006);
constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000A);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000E);

// Errors raised by control code carry the language's error number.
constexpr HRESULT CTL_E_TYPEMISMATCH = HRESULT(0x800A000D);          // 13
// StdPicture::Load returns this when none of the given bytes decode to an image.
constexpr HRESULT CTL_E_INVALIDPICTURE = HRESULT(0x800A01E1);        // 481

} // namespace com
