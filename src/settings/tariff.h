// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QString>
#include <QtGlobal>

namespace korrin {

// A tariff limit from an "18:00"-style text, in seconds after midnight: the
// hour is what stands before a colon at the second or third place, the minute
// the last two characters; each is read by the leading-number rule.
// OverflowError (textrules.h) when a part does not fit 16 bits.
qint64 tariffLimit(const QString& text);

} // namespace korrin

#include <QDate>
#include <QList>
#include <QStringList>

namespace korrin {

enum class TariffPeriod { Standard, Reduced };

// The period in force: with the reduced hours on, reduced after the start
// limit or before the end limit; reduced all day on a day off (Saturday,
// Sunday, a holiday). A limit that does not fit 16 bits stops the selection
// where it stands, and the day-off test does not run.
TariffPeriod selectTariff(bool reducedHoursOn, const QString& redStart, const QString& redEnd,
                          qint64 secondOfDay, bool dayOff);

// A holiday: a date, or with year 0 a month and day of every year.
struct Holiday {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Holiday&) const = default;
};

// The stored list: "yyyy-mm-dd" or "mm-dd" entries split by commas, blanks or
// line ends. Entries that are not dates are left out, and listed in bad.
QList<Holiday> parseHolidays(const QString& text, QStringList* bad = nullptr);
// The list as it is stored: entries joined by commas.
QString holidaysText(const QList<Holiday>& holidays);
bool isHoliday(const QList<Holiday>& holidays, const QDate& day);

} // namespace korrin
