// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Late-bound calls: the variant type and the dispatch interface.
//
// Arguments travel in declared order (the first argument is args[0]). The
// control's events pass their Button and Id by reference (refI2, refI4): the
// argument points at the caller's variable, so the sink can read and change it.
#pragma once

#include "unknown.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace com {

using BStr = std::u16string;
using DISPID = int32_t;
using VARIANT_BOOL = int16_t;

// True is all bits set. fromBool maps true to it, and changeType to VT_BOOL treats any nonzero
// number as True.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// VT_BYREF is a flag ORed onto one of the base types, never used alone.
enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_BYREF = 0x4000,
};

struct IDispatch;

// Only the field that matches vt_ is meaningful: num_ for I2, I4 and BOOL, str_ for BSTR, obj_ for
// dispatch and unknown, and ref_ for by-reference values.
class Variant {
public:
    Variant() = default;

    static Variant fromBool(bool b) { return make(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE); }
    static Variant fromI2(int16_t v) { return make(VT_I2, v); }
    static Variant fromI4(int32_t v) { return make(VT_I4, v); }
    static Variant fromString(BStr s)
    {
        Variant v;
        v.vt_ = VT_BSTR;
        v.str_ = std::move(s);
        return v;
    }
    static Variant fromDispatch(IDispatch* d);  // null gives Nothing
    static Variant fromUnknown(IUnknown* u)
    {
        Variant v;
        v.vt_ = VT_UNKNOWN;
        v.obj_ = u;
        return v;
    }
    // Nothing is a VT_DISPATCH with a null object.
    static Variant nothing() { return fromDispatch(nullptr); }

    // The pointer is not owned, so the variable it points at must outlive the variant.
    static Variant refI2(int16_t* p) { return makeRef(VT_I2, p); }
    static Variant refI4(int32_t* p) { return makeRef(VT_I4, p); }

    uint16_t vt() const { return vt_; }
    bool isByRef() const { return vt_ & VT_BYREF; }
    uint16_t baseType() const { return vt_ & ~VT_BYREF; }

    // The value itself; a by-reference argument is read through.
    Variant value() const;

    // Reads through value(), so by-reference numbers work. Other types return num_ as it stands,
    // which stays 0 for strings and objects.
    int16_t i2() const { return int16_t(value().num_); }
    int32_t i4() const { return value().num_; }
    VARIANT_BOOL boolean() const { return VARIANT_BOOL(value().num_); }
    BStr str() const { return value().str_; }
    IDispatch* dispatch() const;
    // Reads obj_ directly, not through value(), so it also returns the object of a dispatch
    // variant.
    IUnknown* unknown() const { return obj_.get(); }

    // Coerces to `target` (VT_BOOL, VT_I2, VT_I4, VT_BSTR, VT_DISPATCH, VT_UNKNOWN).
    HRESULT changeType(uint16_t target, Variant* out) const;

private:
    static Variant make(uint16_t vt, int32_t n)
    {
        Variant v;
        v.vt_ = vt;
        v.num_ = n;
        return v;
    }
    static Variant makeRef(uint16_t vt, void* p)
    {
        Variant v;
        v.vt_ = uint16_t(vt | VT_BYREF);
        v.ref_ = p;
        return v;
    }
    static HRESULT parseNumber(const BStr& s, double* out);

    uint16_t vt_ = VT_EMPTY;
    int32_t num_ = 0;
    BStr str_;
    // Held through ComPtr, so copies of a Variant share one object.
    ComPtr<IUnknown> obj_;
    void* ref_ = nullptr;
};

// Error details that a failing call hands back to its caller.
struct ExcepInfo {
    HRESULT scode = S_OK;
    BStr source;
    BStr description;
};

struct DispParams {
    std::vector<Variant> args;
};

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

constexpr DISPID DISPID_TEXT = -517;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

struct IDispatch : IUnknown {
    static constexpr IID iid = makeGuid("3E31504E-26EA-4F22-8609-D38CE810A565");
    // Names compare without regard to case.
    virtual HRESULT GetIDsOfNames(const BStr& name, DISPID* id) = 0;
    virtual HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result,
                           ExcepInfo* excep) = 0;
};

inline Variant Variant::fromDispatch(IDispatch* d)
{
    Variant v;
    v.vt_ = VT_DISPATCH;
    v.obj_ = static_cast<IUnknown*>(d);
    return v;
}

// Non-null only for VT_DISPATCH. An unknown variant gives null even if its object answers
// IDispatch; changeType handles that case.
inline IDispatch* Variant::dispatch() const
{
    return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(obj_.get()) : nullptr;
}

inline Variant Variant::value() const
{
    // Only I2 and I4 references are read through. A null reference or any other type yields Empty.
    if (!isByRef())
        return *this;
    if (!ref_)
        return Variant();
    switch (baseType()) {
    case VT_I2: return fromI2(*static_cast<int16_t*>(ref_));
    case VT_I4: return fromI4(*static_cast<int32_t*>(ref_));
    default: return Variant();
    }
}

// Accepts ASCII only and trims spaces only. "true" and "false" in any case give -1 and 0.
// Otherwise the text must be an optional sign, then digits with at most one dot. Example: " -1.5 "
// gives -1.5, while "1e3" and "." fail.
inline HRESULT Variant::parseNumber(const BStr& s, double* out)
{
    std::string ascii;
    for (char16_t c : s) {
        if (c > 127)
            return DISP_E_TYPEMISMATCH;
        ascii += char(c);
    }
    size_t b = ascii.find_first_not_of(' ');
    size_t e = ascii.find_last_not_of(' ');
    if (b == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    ascii = ascii.substr(b, e - b + 1);
    std::string lower;
    for (char c : ascii)
        lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "true") {
        *out = -1;
        return S_OK;
    }
    if (lower == "false") {
        *out = 0;
        return S_OK;
    }
    size_t i = 0;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
        ++i;
    bool digits = false, dot = false;
    for (; i < ascii.size(); ++i) {
        if (ascii[i] >= '0' && ascii[i] <= '9')
            digits = true;
        else if (ascii[i] == '.' && !dot)
            dot = true;
        else
            return DISP_E_TYPEMISMATCH;
    }
    if (!digits)
        return DISP_E_TYPEMISMATCH;
    *out = std::strtod(ascii.c_str(), nullptr);
    return S_OK;
}

inline HRESULT Variant::changeType(uint16_t target, Variant* out) const
{
    // Conversion works on the dereferenced value, so a by-reference argument converts like the
    // value it points at.
    const Variant v = value();
    const uint16_t from = v.vt_;
    auto numeric = [&](double* n) -> HRESULT {
        switch (from) {
        // Empty counts as 0, and Bool counts as -1 or 0.
        case VT_EMPTY: *n = 0; return S_OK;
        case VT_I2:
        case VT_I4:
        case VT_BOOL: *n = v.num_; return S_OK;
        case VT_BSTR: return parseNumber(v.str_, n);
        default: return DISP_E_TYPEMISMATCH;
        }
    };
    switch (target) {
    case VT_BOOL: {
        double n;
        if (HRESULT hr = numeric(&n); FAILED(hr))
            return hr;
        *out = fromBool(n != 0);
        return S_OK;
    }
    case VT_I2:
    case VT_I4: {
        double n;
        if (HRESULT hr = numeric(&n); FAILED(hr))
            return hr;
        // Example: 32767.5 rounds to 32768, which exceeds the VT_I2 range and returns
        // DISP_E_OVERFLOW.
        n = std::nearbyint(n);  // halves to even
        double lo = target == VT_I2 ? -32768.0 : -2147483648.0;
        double hi = target == VT_I2 ? 32767.0 : 2147483647.0;
        if (n < lo || n > hi)
            return DISP_E_OVERFLOW;
        *out = target == VT_I2 ? fromI2(int16_t(n)) : fromI4(int32_t(n));
        return S_OK;
    }
    case VT_BSTR:
        switch (from) {
        case VT_EMPTY: *out = fromString(u""); return S_OK;
        case VT_BSTR: *out = v; return S_OK;
        // Any nonzero num_ gives "True".
        case VT_BOOL: *out = fromString(v.num_ ? u"True" : u"False"); return S_OK;
        case VT_I2:
        case VT_I4: {
            // The decimal digits from to_string are widened one char at a time into the BSTR.
            std::string d = std::to_string(v.num_);
            *out = fromString(BStr(d.begin(), d.end()));
            return S_OK;
        }
        default: return DISP_E_TYPEMISMATCH;
        }
    case VT_DISPATCH:
        if (from == VT_DISPATCH) {
            *out = v;
            return S_OK;
        }
        if (from == VT_UNKNOWN) {
            // A null unknown becomes Nothing rather than an error.
            if (!v.obj_) {
                *out = nothing();
                return S_OK;
            }
            ComPtr<IDispatch> d;
            if (FAILED(v.obj_->QueryInterface(IDispatch::iid, d.putVoid())))
                return DISP_E_TYPEMISMATCH;
            *out = fromDispatch(d.get());
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
        if (from == VT_DISPATCH || from == VT_UNKNOWN) {
            *out = fromUnknown(v.obj_.get());
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

} // namespace com
