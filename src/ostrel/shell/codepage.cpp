// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace win {
namespace {

std::string codeset()
{
    const char* cs = nl_langinfo(CODESET);
    // When the locale reports no character set, the formal name of ASCII is used.
    return cs && *cs ? cs : "ANSI_X3.4-1968";
}

// Only these three spellings count as UTF-8. Any other name is converted through iconv.
bool isUtf8(const std::string& cs) { return cs == "UTF-8" || cs == "utf8" || cs == "UTF8"; }

// Encodes one code point in one to four bytes. For example, U+00E9 gives 0xC3 0xA9. narrowPrefix
// passes only combined pairs, never lone surrogates.
std::string utf8Of(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Runs iconv over the whole input; false when some input could not be converted.
bool convert(iconv_t cd, std::string_view in, std::string* out)
{
    // The descriptor is reused for every character, so the shift state is reset first and each
    // call starts fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[64];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out->append(buf, size_t(dst - buf));
        // E2BIG only means the 64-byte buffer filled: its bytes are kept and the loop goes on. Any
        // other error returns false, keeping what was converted so far.
        if (r == size_t(-1) && errno != E2BIG)
            return false;
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // Flushes any closing shift sequence a stateful encoding needs.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out->append(buf, size_t(dst - buf));
    return true;
}

} // namespace

std::string narrowPrefix(std::u16string_view text, size_t maxBytes)
{
    const std::string cs = codeset();
    const bool utf8 = isUtf8(cs);
    // UTF-8 needs no descriptor. If iconv_open fails, every character is written as '?'.
    iconv_t cd = utf8 ? iconv_t(-1) : iconv_open(cs.c_str(), "UTF-8");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        bool valid = true;
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and both units are consumed.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            valid = false;
        }
        std::string bytes;
        if (!valid)
            bytes = "?";
        else if (utf8)
            bytes = utf8Of(cp);
        else if (cd == iconv_t(-1) || !convert(cd, utf8Of(cp), &bytes) || bytes.empty())
            bytes = "?";
        // Stops at the first character that would not fit, so no multibyte sequence is cut. With
        // maxBytes 2, "aé" in UTF-8 yields only "a", since é needs two more bytes.
        if (out.size() + bytes.size() > maxBytes)
            break;
        out += bytes;
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    return out;
}

std::u16string widen(std::string_view narrow)
{
    const std::string cs = codeset();
    iconv_t cd = iconv_open("UTF-16LE", cs.c_str());
    std::u16string out;
    if (cd == iconv_t(-1)) {
        // Without a converter, only ASCII bytes pass through. Each other byte becomes U+FFFD.
        for (unsigned char c : narrow)
            out += c < 0x80 ? char16_t(c) : u'\uFFFD';
        return out;
    }
    // Byte by byte on failure, so one bad byte costs one replacement character.
    size_t pos = 0;
    while (pos < narrow.size()) {
        std::string utf16;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(narrow.data() + pos);
        size_t srcLeft = narrow.size() - pos;
        char buf[256];
        bool bad = false;
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            utf16.append(buf, size_t(dst - buf));
            if (r == size_t(-1) && errno != E2BIG) {
                bad = true;
                break;
            }
        }
        // Byte pairs become code units, low byte first. An odd trailing byte is dropped.
        for (size_t k = 0; k + 1 < utf16.size(); k += 2)
            out += char16_t(uint8_t(utf16[k]) | uint8_t(utf16[k + 1]) << 8);
        // pos moves past what iconv consumed. On an error, the offending byte is skipped and one
        // U+FFFD stands for it; conversion then restarts after it. A lone 0xC3 under UTF-8 gives
        // one U+FFFD.
        pos = narrow.size() - srcLeft;
        if (bad) {
            out += u'\uFFFD';
            ++pos;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace win
