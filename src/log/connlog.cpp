// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "log/connlog.h"

#include "rules/settingskeys.h"

namespace korrin {

namespace {
// What a date without a record reads as, and what clearing writes.
const QString kNone = QString::fromLatin1(keys::logDate.def);
} // namespace

QList<LogRecord> ConnectionLog::readlog() const
{
    QList<LogRecord> list;
    // Slot 1 holds the newest record, and slots are read upward from there.
    for (int n = 1; n <= kMaxRecords; ++n) {
        LogRecord r;
        r.date = keys::read(store_, keys::logDate, n);
        r.time = keys::read(store_, keys::logTime, n);
        r.units = keys::read(store_, keys::logUnits, n);
        // The first slot whose date is the marker ends the list, so any slot past that gap is
        // never read.
        if (r.date == kNone)
            break;
        list.append(r);
    }
    return list;
}

void ConnectionLog::writelog(qint16 units, const QString& tim, const QString& dat)
{
    QList<LogRecord> list = readlog();
    // A non-negative count gets a leading space where a negative one has its minus sign, so the
    // columns line up: 5 becomes " 5" and -5 becomes "-5".
    const QString unitsText = units < 0 ? QString::number(units) : u' ' + QString::number(units);
    // The new record takes slot 1 and every older record moves one number up.
    list.prepend(LogRecord{dat, tim, unitsText});
    QList<SettingsStore::Write> writes;
    writes.reserve(list.size() * 3);
    // Slots 1 to the list's size are rewritten, so the keys of each record follow its new number.
    for (int n = 1; n <= list.size(); ++n) {
        const LogRecord& r = list[n - 1];
        writes.append(keys::writeOf(keys::logDate, n, r.date));
        writes.append(keys::writeOf(keys::logTime, n, r.time));
        writes.append(keys::writeOf(keys::logUnits, n, r.units));
    }
    store_.writeBatch(kApp, writes);
    emit written(list);
}

void ConnectionLog::clearlog()
{
    QList<SettingsStore::Write> writes;
    // The date, time and units keys of every slot all get the marker, not just the date.
    for (int n = 1; n <= kMaxRecords; ++n) {
        writes.append(keys::writeOf(keys::logDate, n, kNone));
        writes.append(keys::writeOf(keys::logTime, n, kNone));
        writes.append(keys::writeOf(keys::logUnits, n, kNone));
    }
    store_.writeBatch(kApp, writes);
}

} // namespace korrin
