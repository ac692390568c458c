// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The connection log read from whatever a settings file may hold, then a
// record written in front: the new record leads, the old ones follow in order.
#include "fakes/memorystore.h"
#include "log/connlog.h"
#include "storage/settingsstore.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Reads a string of at most max bytes and takes it as UTF-8, so the settings store sees arbitrary
// text, broken sequences included.
QString text(FuzzedDataProvider& in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Aborts with the reason on standard error, which the fuzzer records as a crash for this input.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "connection log: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korrin;
    FuzzedDataProvider in(data, size);
    MemoryStore store;
    // The logging section spelled in three cases and one other section, so entries land both where
    // the log may look and where it should not.
    const char* const sections[] = {"logging", "Logging", "LOGGING", "Connection"};
    // Near-miss key prefixes (case, missing or doubled blank) joined to numbers from -1 to 33,
    // around the 30-record bound checked below.
    const char* const prefixes[] = {"dat ", "tim ", "uni ", "DAT ", "dat", "Tim  "};
    // At most 120 entries, and fewer when the input runs out first.
    const int entries = in.ConsumeIntegralInRange(0, 120);
    for (int e = 0; e < entries && in.remaining_bytes() > 0; ++e) {
        const QString section = QString::fromLatin1(in.PickValueInArray(sections));
        QString key = in.ConsumeBool() ? QString::fromLatin1(in.PickValueInArray(prefixes)) + QString::number(in.ConsumeIntegralInRange(-1, 33))
                                       : text(in, 12);
        // About one value in eight is "-", which the checks below treat as a record without a
        // date.
        const QString value = in.ConsumeIntegralInRange(0, 7) == 0 ? QStringLiteral("-") : text(in, 24);
        store.write(kApp, section, key, value);
    }
    // The new record's figures come after the stored entries, from whatever bytes are left.
    const auto units = in.ConsumeIntegral<qint16>();
    const QString tim = text(in, 24);
    const QString dat = text(in, 24);

    ConnectionLog log(store);
    // What the log reads before writing must already hold the bounds: no more than kMaxRecords and
    // no undated record.
    const QList<LogRecord> before = log.readlog();
    check(before.size() <= ConnectionLog::kMaxRecords, "more than 30 records read");
    for (const LogRecord& r : before)
        check(r.date != QStringLiteral("-"), "a record without a date read");

    QList<LogRecord> emitted;
    // Keeps the list that written hands to a viewer, to compare with what was read.
    QObject::connect(&log, &ConnectionLog::written, [&](const QList<LogRecord>& l) { emitted = l; });
    log.writelog(units, tim, dat);
    const QList<LogRecord> after = log.readlog();
    // Expected units text: a count of 0 or more gets a leading blank, so 5 becomes " 5" and -5
    // stays "-5".
    const QString unitsText = units < 0 ? QString::number(units) : u' ' + QString::number(units);
    // A date of "-" marks the record as undated, so reading back shows nothing.
    if (dat == QStringLiteral("-")) {
        check(after.isEmpty(), "a record without a date was read back");
    } else {
        check(!after.isEmpty() && after.first() == (LogRecord{dat, tim, unitsText}), "the new record does not lead");
        // A record stored past a gap (hand edits) may come into view; the ones
        // read before follow the new one in order.
        check(after.size() >= qMin(before.size() + 1, ConnectionLog::kMaxRecords), "records were lost");
        // The old records shift down by one: with 30 before, their first 29 follow the new one.
        check(after.mid(1, before.size()) == before.mid(0, ConnectionLog::kMaxRecords - 1),
              "the old records moved or changed");
    }
    // The emitted list is the new record followed by every record read before, not cut to
    // kMaxRecords.
    check(emitted.size() == before.size() + 1 && emitted.first() == (LogRecord{dat, tim, unitsText})
              && emitted.mid(1) == before,
          "the viewer was told something else");

    // Clearing must leave nothing that reads back.
    log.clearlog();
    check(log.readlog().isEmpty(), "records left after clearing");
    return 0;
}
