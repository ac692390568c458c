// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Globally unique identifiers: class, interface and library ids.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace com {

// Comparison and ordering are member by member, in declaration order.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;

    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
    static constexpr std::optional<GUID> parse(std::string_view text)
    {
        // Braces are stripped only when both are present at 38 characters; a single brace fails
        // the length test.
        if (text.size() == 38 && text.front() == '{' && text.back() == '}')
            text = text.substr(1, 36);
        if (text.size() != 36)
            return std::nullopt;
        for (size_t dash : {8u, 13u, 18u, 23u})
            if (text[dash] != '-')
                return std::nullopt;
        uint8_t bytes[16]{};
        size_t n = 0;
        // Dash positions are skipped and two hex digits are read per step, so 32 hex digits give
        // the 16 bytes that n counts.
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                continue;
            int hi = hexValue(text[i]);
            // Guards the read of the second digit at the end of the text.
            int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes[n++] = uint8_t(hi * 16 + lo);
            ++i;
        }
        if (n != 16)
            return std::nullopt;
        GUID g;
        // Data1, Data2 and Data3 are built with the most significant byte first, as written: text
        // starting "12345678-" gives Data1 0x12345678.
        g.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        g.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
        g.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
        for (int i = 0; i < 8; ++i)
            g.Data4[i] = bytes[8 + i];
        return g;
    }

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    std::string toString() const
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string s = "{";
        // Writes the most significant nibble first, padded to the given width: Data2 0x00AB with 4
        // nibbles gives "00AB".
        auto put = [&](uint64_t v, int nibbles) {
            for (int i = nibbles - 1; i >= 0; --i)
                s += digits[(v >> (i * 4)) & 0xF];
        };
        put(Data1, 8);
        s += '-';
        put(Data2, 4);
        s += '-';
        put(Data3, 4);
        s += '-';
        // The first two Data4 bytes form the fourth group, and the other six form the fifth.
        put(Data4[0], 2);
        put(Data4[1], 2);
        s += '-';
        for (int i = 2; i < 8; ++i)
            put(Data4[i], 2);
        s += '}';
        return s;
    }

private:
    static constexpr int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
};

using IID = GUID;
using CLSID = GUID;

// A GUID written in source as text; a malformed literal does not compile.
consteval GUID makeGuid(std::string_view text)
{
    // Since makeGuid is consteval, reaching the throw during constant evaluation is a compile
    // error.
    auto g = GUID::parse(text);
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

} // namespace com

template <>
struct std::hash<com::GUID> {
    size_t operator()(const com::GUID& g) const noexcept
    {
        // Mixes Data1 to Data3 with shifts, then folds in each Data4 byte with multiplier 131.
        size_t h = g.Data1 ^ (size_t(g.Data2) << 16) ^ (size_t(g.Data3) << 32);
        for (uint8_t b : g.Data4)
            h = h * 131 + b;
        return h;
    }
};
