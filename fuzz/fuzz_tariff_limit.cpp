// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// A tariff limit reads at most two characters for each part, so whatever the
// text, it neither throws nor leaves the range those parts can give.
#include "settings/tariff.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 v = 0;
    try {
        v = korrin::tariffLimit(text);
    } catch (...) {
        std::abort();
    }
    // Hour and minute each lie in -9..99.
    if (v < -9 * 3600 - 9 * 60 || v > 99 * 3600 + 99 * 60)
        std::abort();

    // A well-formed "h:mm" or "hh:mm" text gives exactly its time.
    if (size >= 2) {
        const int h = data[0] % 24, m = data[1] % 60;
        const QString t = QStringLiteral("%1:%2").arg(h, data[0] & 0x80 ? 2 : 1, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
        if (korrin::tariffLimit(t) != h * 3600 + m * 60)
            std::abort();
    }
    return 0;
}
