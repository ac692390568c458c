// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The connection's rules: whether it may start, how long it is planned to
// last, when the clock warns and hangs up, and what it books into the day's
// total. The main window only calls them and shows what they give.
#include <QList>
#include <QString>
#include <QtGlobal>

#include "storage/settingsstore.h"

namespace korrin {

// The daily limit: with unitlimit exactly "-" there is none; otherwise one
// more unit on the stored total (its date not looked at) must not pass it.
bool dailyLimitReached(const SettingsStore& store);

// Connections only at the reduced rate: refused while onlyred is on and the
// unit length in force is not the reduced one, compared as text.
bool outsideReducedRate(const SettingsStore& store, const QString& unitInForce, const QString& reducedUnit);

// Planned length in seconds of a number of units of a unit length in minutes
// (its leading-number value). An absurd unit length is held at a bound, so the
// conversion cannot overflow.
qint64 plannedSeconds(int units, const QString& unitMinutes);

// Whether this tick brings the disconnect warning: the time left has reached
// the warning time (seconds, the leading-number value of its text), also when
// the tick before came late and the time left skipped past it. A warning time
// outside 1..59 never warns, as the hang-up comes at 20 seconds left.
bool warningDue(qint64 remaining, qint64 lastRemaining, const QString& warnText);

// Whether this tick hangs up by itself: 20 seconds or fewer left.
bool hangUpDue(qint64 remaining);

// The day's total after booking a number of units at a disconnection: a
// stored total whose date is not today counts as none.
double dayTotalAfter(const SettingsStore& store, const QString& today, double units);

// The date and the day's total, written together so that the total always
// counts the units of the date beside it.
QList<SettingsStore::Write> dayTotalWrites(const QString& today, const QString& units);

// Books a number of units into the day's total in one step with reading it,
// so that another copy of korrin booking at the same time is counted too; the
// total booked comes back. Throws StoreError when it cannot be saved.
double bookDayTotal(SettingsStore& store, const QString& today, double units);

} // namespace korrin
