// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Text in the system's narrow encoding: the character set of the current locale.
#pragma once

#include <string>
#include <string_view>

namespace win {

// The longest run of whole characters from the start of `text` that fits in
// `maxBytes` once converted; a character the encoding lacks becomes '?'.
std::string narrowPrefix(std::u16string_view text, size_t maxBytes);

// Narrow text back to UTF-16; undecodable bytes become U+FFFD.
std::u16string widen(std::string_view narrow);

} // namespace win
