// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as the history file: opening, reading every month and exporting
// must not crash, every row read is mended to sense (figures finite, byte
// counts from 0 up, texts bounded and free of control characters), its CSV
// holds the export's rules, the rows streamed to the export are the rows the
// window gets, and a new row can still be written.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "csvcheck.h"
#include "history/historyrules.h"
#include "history/sqlitehistorystore.h"

using korrin::HistoryRecord;

namespace {

[[noreturn]] void fail(const char* rule, const HistoryRecord& r)
{
    std::fprintf(stderr, "%s: row %lld\n", rule, static_cast<long long>(r.id));
    std::abort();
}

bool finite(const std::optional<double>& d)
{
    return !d || std::isfinite(*d);
}

bool cleanText(const QString& s, bool lines)
{
    if (s.size() > 2000)
        return false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 || u == 0x7f) && !(lines && (u == u'\n' || u == u'\t')))
            return false;
    }
    return true;
}

void checkRow(const HistoryRecord& r)
{
    if (!r.end.isValid())
        fail("a row without an end", r);
    if (!finite(r.unitMinutes) || !finite(r.chargePerUnit) || !finite(r.cost))
        fail("a figure that is not finite", r);
    if (r.bytesReceived.value_or(0) < 0 || r.bytesSent.value_or(0) < 0)
        fail("a byte count below 0", r);
    for (const QString* t : {&r.tariff, &r.currency, &r.dialer, &r.entry, &r.outcome})
        if (!cleanText(*t, false))
            fail("a text with control characters or too long", r);
    if (!cleanText(r.reason, true))
        fail("a reason with control characters or too long", r);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A folder of its own each time: side files, journals and damaged copies
    // of one input must not meet the next.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-history-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    korrin::SqliteHistoryStore store(path);
    store.setPendingPatience(0);
    const QList<HistoryRecord> rows = store.all();
    for (const HistoryRecord& r : rows)
        checkRow(r);
    korrin::fuzz::checkHistoryCsv(rows);
    // Unless the file was put aside in between, the export reads what the
    // window read.
    const QString aside = store.movedAsideTo();
    QByteArray streamed = korrin::historyCsvHeader().join(u',').toUtf8() + "\r\n";
    const bool whole = store.forEachRow(QString(), [&streamed](const HistoryRecord& r) {
        korrin::appendHistoryCsvLine(streamed, r);
        return true;
    });
    if (whole && store.movedAsideTo() == aside && streamed != korrin::historyCsv(rows)) {
        std::fprintf(stderr, "the streamed rows differ from all()\n");
        std::abort();
    }
    // A damaged index may list other rows than the table: each month is only
    // held to the rules of a row, not to the whole history's count.
    for (const QString& m : store.months())
        for (const HistoryRecord& r : store.month(m))
            checkRow(r);
    if (store.isOpen() && !store.isReadOnly()) {
        HistoryRecord r;
        r.end = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        r.start = r.end.addSecs(-60);
        r.units = 1;
        r.outcome = QStringLiteral("up");
        if (!store.add(r) && store.pendingRows() == 0)
            std::abort();  // neither written nor kept for later: lost
    }
    store.takeNotice();
    return 0;
}
