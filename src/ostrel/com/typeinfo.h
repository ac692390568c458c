// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Type library descriptions: what a library's classes and interfaces offer,
// readable by hosts without calling the objects.
#pragma once

#include "dispatch.h"

#include <string>
#include <vector>

namespace com {

constexpr uint32_t LIBFLAG_FCONTROL = 0x2;

constexpr uint32_t TYPEFLAG_FHIDDEN = 0x10;
constexpr uint32_t TYPEFLAG_FCONTROL = 0x20;
constexpr uint32_t TYPEFLAG_FDUAL = 0x40;

enum class TypeKind { CoClass, Interface, DispInterface };

constexpr uint16_t INVOKE_FUNC = 1;
constexpr uint16_t INVOKE_PROPERTYGET = 2;
constexpr uint16_t INVOKE_PROPERTYPUT = 4;
constexpr uint16_t INVOKE_PROPERTYPUTREF = 8;

struct ParamDesc {
    std::u16string name;
    std::u16string typeName;  // "Integer", "Long", "String", "Boolean", "Picture"
    bool byRef = false;
};

struct MemberDesc {
    std::u16string name;
    DISPID id = 0;
    uint16_t invokeKind = INVOKE_FUNC;
    std::u16string typeName;  // property type; empty for an event or a Sub
    std::vector<ParamDesc> params;
};

struct TypeDesc {
    std::u16string name;
    TypeKind kind = TypeKind::Interface;
    GUID guid;
    uint32_t flags = 0;
    const TypeDesc* defaultInterface = nullptr;  // classes only
    const TypeDesc* defaultSource = nullptr;     // classes only: the event interface
    std::vector<MemberDesc> members;

    const MemberDesc* findMember(DISPID id, uint16_t kinds) const
    {
        for (const auto& m : members)
            if (m.id == id && (m.invokeKind & kinds))
                return &m;
        return nullptr;
    }
};

struct TypeLibDesc {
    std::u16string name;
    GUID libid;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    uint32_t lcid = 0;
    uint32_t flags = 0;
    std::u16string description;
    std::vector<const TypeDesc*> types;
};

inline bool equalsNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace com
