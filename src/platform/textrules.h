// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The text, number and time rules every window shares.
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace korrin {

// Raised when a value does not fit the 16-bit signed range.
struct OverflowError : std::overflow_error {
    using std::overflow_error::overflow_error;
};

// Value of the longest leading decimal number of a text: leading blanks skipped,
// optional sign, digits with at most one "."; 0 when there is none.
double leadingNumber(const QString& text);

// Rounds halves to even into -32768..32767; OverflowError outside.
qint16 roundInt16(double value);
// Rounds halves to even into a 32-bit integer; OverflowError outside.
qint32 roundInt32(double value);

// A number as decimal text with at most 15 significant digits ("3", "0.5", "-2").
QString decimalText(double value);
// The same with one blank in front when the number is not negative (" 3", "-2").
QString blankDecimalText(double value);

constexpr qint64 kSecondsPerDay = 86400;

// A time value in seconds from hours, minutes and seconds, with carry and borrow
// (75 minutes are 1 hour 15 minutes). Each part is rounded to a 16-bit integer
// first, so OverflowError can be raised.
qint64 timeValue(double hours, double minutes, double seconds);

// Time of day (0..86399) that a time value falls on; values outside one day wrap.
qint64 timeOfDay(qint64 seconds);

// "hh:mm:ss", 24-hour, two digits each, of the time of day of a time value.
QString fixedTimeText(qint64 seconds);

// Hours, minutes and seconds, each with a "0" before a single digit, joined by
// ":". Hours are not cut at 24; a negative duration is shown as zero.
QString durationText(qint64 seconds);

// The user's own text for a time of day, from the locale's time format
// (12- or 24-hour), and its read-back to seconds after midnight. The read-back
// ignores a date part in front of the time and returns -1 for a text that holds
// no time of day.
QString userTimeText(qint64 seconds);
qint64 readUserTime(const QString& text);
// The time format in use, as a strftime format; overridable for tests.
QString userTimeFormat();
void setUserTimeFormatForTesting(const QString& strftimeFormat); // empty: from the locale

// Time value without the 16-bit limit on its parts, for lengths that the
// 16-bit form cannot hold.
qint64 timeValueWide(qint64 hours, qint64 minutes, qint64 seconds);

} // namespace korrin
