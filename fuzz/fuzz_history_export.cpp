// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history's CSV export of arbitrary rows: every line has the header's
// column count, a text cell never starts like a spreadsheet formula unless
// it is marked as text with ', and the figures are numbers.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

#include "csvcheck.h"

using korrin::HistoryRecord;

namespace {

QString text(FuzzedDataProvider& in)
{
    const std::string s = in.ConsumeRandomLengthString(64);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QDateTime when(FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return {};
    const qint64 secs = in.ConsumeIntegralInRange<qint64>(-62135596800LL, 253402300799LL);
    const int offset = in.ConsumeIntegralInRange<int>(-18 * 3600, 18 * 3600);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

std::optional<double> figure(FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return std::nullopt;
    // Any finite figure, the largest doubles included: the number format must
    // write each so that it reads back finite.
    return in.ConsumeFloatingPoint<double>();
}

std::optional<qint64> count(FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return std::nullopt;
    return in.ConsumeIntegral<qint64>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QList<HistoryRecord> rows;
    while (in.remaining_bytes() > 0 && rows.size() < 16) {
        HistoryRecord r;
        r.start = when(in);
        r.end = when(in);
        r.plannedEnd = when(in);
        r.units = in.ConsumeIntegral<int>();
        r.unitMinutes = figure(in);
        r.tariff = text(in);
        r.chargePerUnit = figure(in);
        r.cost = figure(in);
        r.currency = text(in);
        r.dialer = text(in);
        r.entry = text(in);
        r.outcome = text(in);
        r.reason = text(in);
        r.bytesReceived = count(in);
        r.bytesSent = count(in);
        r.imported = in.ConsumeBool();
        rows.append(r);
    }
    korrin::fuzz::checkHistoryCsv(rows);
    return 0;
}
