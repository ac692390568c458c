// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The leading-number rule against an independent reading: pick out the number
// by hand and let strtod convert it.
#include "platform/textrules.h"

#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double v = korrin::leadingNumber(text);

    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += char(text[i++].unicode());
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            break;
        number += char(c);
    }
    if (!digits) {
        if (v != 0.0)
            std::abort();
        return 0;
    }
    errno = 0;
    const double expected = std::strtod(number.c_str(), nullptr);
    // Out of the double range the two may legitimately disagree.
    if (errno == 0 && v != expected)
        std::abort();
    if (std::isnan(v))
        std::abort();

    // Rounding never yields a value outside the 16-bit range.
    try {
        const int r = korrin::roundInt16(v);
        if (r < -32768 || r > 32767 || std::fabs(r - v) > 0.5)
            std::abort();
    } catch (const korrin::OverflowError&) {
        if (std::fabs(v) < 32767.5)
            std::abort();
    }
    return 0;
}
