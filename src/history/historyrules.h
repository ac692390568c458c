// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QMap>
#include <QString>

#include "history/historyrecord.h"
#include "history/historyrow.h"

class QIODevice;

namespace korrin {

// What a month's connections add up to. A failed dial is not a connection:
// it is listed, but counts neither as a connection nor as time online.
struct MonthTotals {
    int connections = 0;
    int failedDials = 0;
    qint64 secondsOnline = 0;
    qint64 units = 0;
    // By currency (an empty name for a cost given without one): 87.5 Pence
    // and 0.125 Pounds are two figures, never one.
    QMap<QString, double> cost;
    // Rows with units but no cost (the log's records keep none): the cost
    // above is short by whatever they cost.
    int withoutCost = 0;
    bool operator==(const MonthTotals&) const = default;
};

// "yyyy-MM" of the month a connection belongs to: the month of its local end,
// when its units were booked into the day's total.
QString monthOf(const HistoryRecord& r);

// Seconds from start to end, by the clock of the world, not the wall: a
// connection across a daylight-saving change counts the hour it really had.
qint64 secondsOnline(const HistoryRecord& r);

MonthTotals monthTotals(const QList<HistoryRecord>& records);

// Received plus sent bytes of the records, as a data plan counts them:
// unknown or negative figures count 0, and the sum stops at the largest
// figure rather than wrapping.
qint64 bytesOf(const QList<HistoryRecord>& records);

// The cost per day of the month "yyyy-MM" in one currency, day 1 first; a
// connection counts on the local day it ended. Records of other months and
// other currencies are left out.
QList<double> dailyCost(const QList<HistoryRecord>& records, const QString& month, const QString& currency);

// Received plus sent bytes per day of the month "yyyy-MM", counted as
// bytesOf counts them, on the local day the connection ended.
QList<qint64> dailyBytes(const QList<HistoryRecord>& records, const QString& month);

// A decimal unit to chart byte figures in, chosen by the largest of them, so
// that the axis reads 0 to 800 MB rather than 0 to 0.0008 TB.
struct DataUnit {
    QString name;   // "kB", "MB", "GB", "TB"
    double bytes;   // bytes in one of it
    bool operator==(const DataUnit&) const = default;
};
DataUnit dataUnitFor(qint64 largest);

// One field of a CSV file (RFC 4180): quoted when it holds a comma, a quote,
// a line break or a blank at either end, with quotes doubled.
QString csvField(const QString& value);
// A text cell: as csvField, and one that a spreadsheet would take for a
// formula (it begins with =, +, -, @, a tab or a carriage return) gets a
// leading ' so that it stays text. Names and reasons come from the settings
// and from the dialers, so they are never trusted to be plain.
QString csvText(const QString& value);
// A number as CSV writes it: a dot for the decimals, in any locale.
QString csvNumber(double value);

// The header and one line per record, CRLF line ends, UTF-8.
QByteArray historyCsv(const QList<HistoryRecord>& records);
// One record's line of historyCsv, appended to `out`.
void appendHistoryCsvLine(QByteArray& out, const HistoryRecord& record);
// The same line of a row as it is read: the export's way, with no record made.
void appendHistoryCsvLine(QByteArray& out, const HistoryRowView& row);
void writeHistoryCsv(QIODevice& out, const QList<HistoryRecord>& records);

// The columns of the export, in order.
QStringList historyCsvHeader();

} // namespace korrin
