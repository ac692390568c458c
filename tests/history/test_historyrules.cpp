// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Month totals, the cost per day, and the CSV text: plain rules, by tables.
#include <QBuffer>
#include <gtest/gtest.h>
#include <limits>

#include "history/historyrules.h"
#include "testsupport.h"

namespace korrin {
namespace {

// Parses the wall time as ISO text, then rebuilds it with a fixed offset of offsetHours hours
// rather than the machine's zone. For example, at("2026-03-29T03:30:00", 2) is the instant 01:30
// UTC, on any machine.
QDateTime at(const char* localIso, int offsetHours)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(localIso), Qt::ISODate);
    return QDateTime(t.date(), t.time(), Qt::OffsetFromUTC, offsetHours * 3600);
}

// Builds a record that ends at end. A null start leaves start unset (an invalid QDateTime), which
// is the form an imported row takes. The outcome defaults to "up", so only a failed dial needs to
// pass one.
HistoryRecord conn(const char* start, int startOffset, const char* end, int endOffset, int units, double cost,
                   const char* outcome = "up")
{
    HistoryRecord r;
    // Without this check, a null start would reach QString::fromLatin1 through at(); the tests
    // that pass nullptr rely on start staying invalid.
    if (start)
        r.start = at(start, startOffset);
    r.end = at(end, endOffset);
    r.units = units;
    r.cost = cost;
    r.outcome = QString::fromLatin1(outcome);
    return r;
}

// Connections across a month's end, across midnight and across the change to
// summer time (Europe, 29 March 2026: 02:00 +01:00 became 03:00 +02:00).
TEST(HistoryRules, MonthTotalsAndCostPerDay)
{
    // The month of a row is decided by its end alone. So the first row, which starts on 28
    // February, belongs to March, and the last row, which starts on 31 March but ends on 1 April,
    // belongs to April.
    const QList<HistoryRecord> records{
        // Ends on the 1st of March: belongs to March, not to February.
        conn("2026-02-28T23:50:00", 1, "2026-03-01T00:10:00", 1, 7, 70),
        // Across midnight: counted on the day it ended, the 11th.
        conn("2026-03-10T23:30:00", 1, "2026-03-11T00:30:00", 1, 20, 200),
        // Across the clock change: 01:30 to 03:30 on the wall is one hour.
        conn("2026-03-29T01:30:00", 1, "2026-03-29T03:30:00", 2, 20, 200),
        // A failed dial: listed and costed (nothing), not a connection.
        conn("2026-03-29T10:00:00", 2, "2026-03-29T10:00:30", 2, 0, 0, "failed"),
        // Imported from the log: no start, no cost known.
        [] { HistoryRecord r; r.end = at("2026-03-31T23:59:59", 2); r.units = 4; r.imported = true; return r; }(),
        // Ends in April.
        conn("2026-03-31T23:55:00", 2, "2026-04-01T00:05:00", 2, 4, 40),
    };
    // Selects the rows by monthOf, the same rule the day series applies internally, so monthTotals
    // sees exactly one month.
    QList<HistoryRecord> march;
    for (const HistoryRecord& r : records)
        if (monthOf(r) == QLatin1String("2026-03"))
            march.append(r);
    // The five are the rows ending on 1, 11, 29 (twice) and 31 March. The imported row has no
    // start, but it is still placed by its end.
    ASSERT_EQ(march.size(), 5);

    const MonthTotals t = monthTotals(march);
    // Every row except the failed dial counts as a connection, including the imported one with an
    // empty outcome: 6 rows, minus the April one, minus the failed dial, leaves 4.
    EXPECT_EQ(t.connections, 4);
    EXPECT_EQ(t.failedDials, 1);
    // The time is measured between instants. 23:50 to 00:10 is 20 minutes. The clock-change row
    // runs from 00:30 UTC to 01:30 UTC, which is 3600 seconds, not two hours. The failed dial's 30
    // seconds are left out, and the imported row gives 0 because it has no start.
    EXPECT_EQ(t.secondsOnline, 20 * 60 + 3600 + 3600);
    // Units are summed over every row of the month, including the failed dial's 0 and the imported
    // row's 4, even though the imported row has no cost.
    EXPECT_EQ(t.units, 7 + 20 + 20 + 0 + 4);
    // Cost is kept per currency. No row here sets one, so everything lands under the empty
    // QString: 70 + 200 + 200 + 0 = 470. The imported row adds nothing because its cost is
    // unknown.
    EXPECT_EQ(t.cost, (QMap<QString, double>{{QString(), 470}}));
    // withoutCost counts rows that carry units but no cost, so a caller can show that the total is
    // incomplete.
    EXPECT_EQ(t.withoutCost, 1) << "the imported record";

    // The day series ignores what is not of its month.
    const QList<double> days = dailyCost(records, QStringLiteral("2026-03"), QString());
    // One entry per day of the month, so its length follows the calendar: 31 for March.
    ASSERT_EQ(days.size(), 31);
    QList<double> expected(31, 0.0);
    // Entry index is day minus one. Day 1 holds 70, day 11 holds 200, and day 29 holds the
    // clock-change row's 200 plus the failed dial's 0.
    expected[0] = 70;
    expected[10] = 200;
    expected[28] = 200;
    EXPECT_EQ(days, expected);

    // February 2026 has 28 days. The row that starts there but ends on 1 March puts nothing on 28
    // February.
    EXPECT_EQ(dailyCost(records, QStringLiteral("2026-02"), QString()), QList<double>(28, 0.0));
    // 2024 is a leap year, so its February has 29 entries even though no record falls in it.
    EXPECT_EQ(dailyCost(records, QStringLiteral("2024-02"), QString()).size(), 29);
    // A month that is not in "yyyy-MM" form gives an empty list, not 31 zeros.
    EXPECT_TRUE(dailyCost(records, QStringLiteral("March"), QString()).isEmpty());
    // With no rows at all, every total equals a default-constructed MonthTotals: no connections
    // and an empty cost map.
    EXPECT_EQ(monthTotals({}), MonthTotals{});
}

// A ten-minute connection ending on 5 March 2026 at +01:00, with cost and currency replaced. A
// nullopt cost is an unknown cost, as opposed to a known 0.
HistoryRecord priced(std::optional<double> cost, const char* currency, int units = 1, const char* outcome = "up")
{
    HistoryRecord r = conn("2026-03-05T10:00:00", 1, "2026-03-05T10:10:00", 1, units, 0, outcome);
    r.cost = cost;
    r.currency = QString::fromUtf8(currency);
    return r;
}

// Costs in different currencies stay apart; rows that have units but no cost
// are counted so the total can say it is short of them.
TEST(HistoryRules, MonthCostIsKeptPerCurrencyAndCountsRowsWithoutOne)
{
    // Each case gives the rows and the totals expected from them. The connections and failedDials
    // columns check that splitting by currency does not change the counting.
    const struct {
        const char* what;
        QList<HistoryRecord> records;
        QMap<QString, double> cost;
        int withoutCost;
        int connections;
        int failedDials;
    } cases[] = {
        {"one currency", {priced(87.5, "Pence"), priced(12.5, "Pence")}, {{"Pence", 100}}, 0, 2, 0},
        {"two currencies never added",
         {priced(87.5, "Pence"), priced(0.125, "Pounds"), priced(2.5, "Pence")},
         {{"Pence", 90}, {"Pounds", 0.125}}, 0, 3, 0},
        {"a cost without a currency is its own figure", {priced(3, ""), priced(4, "Pence")},
         {{"", 3}, {"Pence", 4}}, 0, 2, 0},
        {"units without a cost", {priced(std::nullopt, "", 4), priced(std::nullopt, "", 2), priced(10, "Pence")},
         {{"Pence", 10}}, 2, 3, 0},
        {"no units, no cost: nothing missing", {priced(std::nullopt, "", 0)}, {}, 0, 1, 0},
        {"only imported rows", {priced(std::nullopt, "", 3)}, {}, 1, 1, 0},
        {"a failed dial is listed, costed, not a connection",
         {priced(0, "Pence", 0, "failed"), priced(0, "Pence", 0, "failed"), priced(5, "Pence")},
         {{"Pence", 5}}, 0, 1, 2},
    };
    // SCOPED_TRACE puts the case's name on every failed expectation inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MonthTotals t = monthTotals(c.records);
        // In "two currencies never added", 87.5 + 2.5 = 90 stays under Pence and 0.125 stays under
        // Pounds. In "units without a cost", the rows with 4 and 2 units and no cost give
        // withoutCost 2. A nullopt cost on a row with 0 units is not counted as missing.
        EXPECT_EQ(t.cost, c.cost);
        EXPECT_EQ(t.withoutCost, c.withoutCost);
        EXPECT_EQ(t.connections, c.connections);
        EXPECT_EQ(t.failedDials, c.failedDials);
    }
}

TEST(HistoryRules, DailyCostIsOfOneCurrency)
{
    // The Pounds row is moved to 7 March so that its day and the Pence days can be told apart in
    // one series.
    HistoryRecord pounds = priced(0.125, "Pounds");
    pounds.end = at("2026-03-07T10:00:00", 1);
    // Both Pence rows end on 5 March, so day 5 must hold 87.5 + 2.5 = 90.
    const QList<HistoryRecord> records{priced(87.5, "Pence"), pounds, priced(2.5, "Pence")};
    const struct {
        const char* currency;
        QList<std::pair<int, double>> days; // day, cost; the others 0
    } cases[] = {
        {"Pence", {{5, 90}}},
        {"Pounds", {{7, 0.125}}},
        {"Euro", {}},
        {"", {}},
    };
    // "Euro" and the empty currency match none of these rows, so they expect every day to be 0. A
    // figure is never converted or shared between currencies.
    for (const auto& c : cases) {
        QList<double> expected(31, 0.0);
        // Listed days are placed at index day minus one; every other day stays 0.
        for (auto [day, cost] : c.days)
            expected[day - 1] = cost;
        // The month is fixed to March 2026, so every expected list has 31 entries.
        EXPECT_EQ(dailyCost(records, QStringLiteral("2026-03"), QString::fromUtf8(c.currency)), expected)
            << c.currency;
    }
}

// The data per day: the day the connection ended, received plus sent,
// unknown and negative figures counting nothing, no wrap.
TEST(HistoryRules, DailyBytesCountOnTheDayTheConnectionEnded)
{
    // The largest qint64, used to show that sums stop there instead of wrapping to a negative
    // value.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Builds a row with no start, 1 unit and cost 0, because only the end and the two byte counts
    // matter for dailyBytes.
    auto ended = [](const char* end, int offset, std::optional<qint64> received, std::optional<qint64> sent) {
        HistoryRecord r = conn(nullptr, 0, end, offset, 1, 0);
        r.bytesReceived = received;
        r.bytesSent = sent;
        return r;
    };
    // Days are of March 2026. Each case's rows go to dailyBytes, and the days listed are the only
    // ones expected to be non-zero.
    const struct {
        const char* what;
        QList<HistoryRecord> records;
        QList<std::pair<int, qint64>> days; // day of March 2026, bytes; the others 0
    } cases[] = {
        {"nothing", {}, {}},
        {"received and sent", {ended("2026-03-02T10:00:00", 1, 700, 300)}, {{2, 1000}}},
        {"a day's rows add up", {ended("2026-03-02T10:00:00", 1, 700, 300), ended("2026-03-02T23:00:00", 1, 5, 5)},
         {{2, 1010}}},
        {"unknown counts nothing", {ended("2026-03-09T10:00:00", 1, std::nullopt, 40), ended("2026-03-09T11:00:00", 1,
                                                                                           std::nullopt, std::nullopt)},
         {{9, 40}}},
        {"negative counts nothing", {ended("2026-03-09T10:00:00", 1, -500, 40)}, {{9, 40}}},
        {"the local day it ended, across midnight",
         [&] {
             // This case gives the row a start on 10 March, so it can show that the start does not
             // move the bytes to that day.
             HistoryRecord r = ended("2026-03-11T00:30:00", 1, 10, 0);
             r.start = at("2026-03-10T23:30:00", 1);
             return QList<HistoryRecord>{r};
         }(),
         {{11, 10}}},
        {"other months left out", {ended("2026-02-28T23:59:59", 1, 10, 0), ended("2026-04-01T00:00:00", 2, 10, 0),
                                   ended("2026-03-31T23:59:59", 2, 1, 0)},
         {{31, 1}}},
        {"no wrap past the largest", {ended("2026-03-03T10:00:00", 1, kMax, 1), ended("2026-03-03T11:00:00", 1, kMax, 0)},
         {{3, kMax}}},
    };
    // In "other months left out", the row ending at 00:00 on 1 April at +02:00 is 22:00 UTC on 31
    // March, yet it is still left out: the end's own wall date decides. In "no wrap", kMax + 1 and
    // then + kMax stays at kMax. In "negative counts nothing", -500 adds 0 and only the 40 sent is
    // counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<qint64> expected(31, 0);
        for (auto [day, bytes] : c.days)
            expected[day - 1] = bytes;
        EXPECT_EQ(dailyBytes(c.records, QStringLiteral("2026-03")), expected);
    }
    // The list length follows the month: February 2026 gives 28 days even with no records.
    EXPECT_EQ(dailyBytes({}, QStringLiteral("2026-02")).size(), 28);
    // A month that cannot be read gives an empty list.
    EXPECT_TRUE(dailyBytes({}, QStringLiteral("March")).isEmpty());
}

// The unit steps at whole decimal powers: positive figures below 1e6 read in kB, below 1e9 in MB,
// below 1e12 in GB, and TB from there up, with no larger unit even at the qint64 maximum.
TEST(HistoryRules, DataUnitSuitsTheLargestFigure)
{
    const struct {
        qint64 largest;
        const char* name;
        double bytes;
    } cases[] = {
        {0, "MB", 1e6},          // an empty chart still reads in MB
        {-5, "MB", 1e6},
        {1, "kB", 1e3},
        {999'999, "kB", 1e3},
        {1'000'000, "MB", 1e6},
        {999'999'999, "MB", 1e6},
        {1'000'000'000, "GB", 1e9},
        {999'999'999'999, "GB", 1e9},
        {1'000'000'000'000, "TB", 1e12},
        {std::numeric_limits<qint64>::max(), "TB", 1e12},
    };
    // DataUnit is compared as a whole, so both the unit name and the bytes per unit must match.
    for (const auto& c : cases)
        EXPECT_EQ(dataUnitFor(c.largest), (DataUnit{QString::fromLatin1(c.name), c.bytes})) << c.largest;
}

// bytesOf adds received and sent over all rows, treating a nullopt or negative figure as 0 and
// capping the sum at the qint64 maximum.
TEST(HistoryRules, BytesCountKnownFiguresAndStopAtTheLargest)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Builds a record with only the byte counts set. bytesOf looks at nothing else.
    auto with = [](std::optional<qint64> received, std::optional<qint64> sent) {
        HistoryRecord r;
        r.bytesReceived = received;
        r.bytesSent = sent;
        return r;
    };
    const struct {
        const char* what;
        QList<HistoryRecord> records;
        qint64 bytes;
    } cases[] = {
        {"none", {}, 0},
        {"received and sent of every row", {with(100, 10), with(1, 2)}, 113},
        {"unknown counts nothing", {with(std::nullopt, 7), with(5, std::nullopt)}, 12},
        {"negative counts nothing", {with(-100, 7), with(5, -1)}, 12},
        {"no wrap past the largest", {with(kMax - 1, 0), with(5, kMax)}, kMax},
    };
    // In "no wrap past the largest", (kMax - 1) + 0 + 5 would already pass kMax, and the result is
    // kMax, not a wrapped negative number.
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(c.records), c.bytes) << c.what;
}

// Seconds are counted between the instants, not between wall times. 02:30 at +02:00 is 00:30 UTC
// and 02:10 at +01:00 is 01:10 UTC, so the end of summer time gives 40 minutes. 01:59 +01:00 to
// 03:01 +02:00 gives 2 minutes. A missing start, or an end before the start, gives 0, never a
// negative value.
TEST(HistoryRules, SecondsOnlineByTheWorldsClock)
{
    struct Case {
        HistoryRecord r;
        qint64 secs;
    } cases[] = {
        {conn("2026-10-25T02:30:00", 2, "2026-10-25T02:10:00", 1, 1, 0), 40 * 60}, // summer time ends
        {conn("2026-03-29T01:59:00", 1, "2026-03-29T03:01:00", 2, 1, 0), 2 * 60},
        {conn(nullptr, 0, "2026-03-29T03:01:00", 2, 1, 0), 0},
        {conn("2026-03-29T04:00:00", 2, "2026-03-29T03:00:00", 2, 1, 0), 0}, // clock set back by hand
    };
    // The start is printed on failure so the failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(secondsOnline(c.r), c.secs) << c.r.start.toString(Qt::ISODate).toStdString();
}

// csvField quotes a field that contains a comma, a double quote, LF or CR, or that begins with a
// space, and doubles any quote inside it. Empty and non-ASCII text stay as they are.
TEST(HistoryRules, CsvFieldsQuoteWhatWouldBreakALine)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"MyConnection", "MyConnection"},
        {"", ""},
        {"Home, work", "\"Home, work\""},
        {"The \"fast\" line", "\"The \"\"fast\"\" line\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" Pence", "\" Pence\""},
        {"Öre", "Öre"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A cell a spreadsheet would run as a formula keeps a leading ' and stays text.
TEST(HistoryRules, CsvTextThatLooksLikeAFormulaStaysText)
{
    // csvText prefixes ' when the first character is =, +, -, @, tab or CR, and then quotes the
    // result like csvField. That is why "\rcalc" becomes "'\rcalc" inside quotes, and why an
    // embedded comma or quote also forces quoting.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"=1+2", "'=1+2"},
        {"+44 20 7946", "'+44 20 7946"},
        {"-dropped", "'-dropped"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tcalc", "'\tcalc"},
        {"\rcalc", "\"'\rcalc\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"=a, b", "\"'=a, b\""},
        // Only the first character counts; plain text is left as it is.
        {"a=b", "a=b"},
        {"1-2", "1-2"},
        {"'=quoted", "'=quoted"},
        {"MyConnection", "MyConnection"},
        {"", ""},
        {"Home, work", "\"Home, work\""},
    };
    // A value that already starts with ' is left alone, so "'=quoted" does not gain a second
    // prefix.
    for (const Case& c : cases)
        EXPECT_EQ(csvText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Every text column is guarded, and no number is: a negative charge is a
// number for the spreadsheet to add up.
TEST(HistoryRules, CsvGuardsTextColumnsAndLeavesNegativeNumbersAlone)
{
    // An offset of 0 makes the times print with Z. Negative units and cost check that numeric
    // columns are never given the ' prefix, even though they begin with '-'.
    HistoryRecord r = conn("2026-12-16T12:00:00", 0, "2026-12-16T12:01:00", 0, -2, -5, "=outcome");
    r.unitMinutes = -0.5;
    r.chargePerUnit = -2.5;
    r.tariff = QStringLiteral("+tariff");
    r.currency = QStringLiteral("-Pence");
    r.dialer = QStringLiteral("@dialer");
    r.entry = QStringLiteral("=cmd|' /C calc'!A0");
    r.reason = QStringLiteral("\tmodem hung up");
    r.bytesReceived = -1;
    r.bytesSent = -7;
    // The header takes the first line. The comparison below skips past its CRLF and checks only
    // the row.
    const QByteArray csv = historyCsv({r});
    // The bytes columns -1 and -7 are written as they are, with no ' prefix. The final 0 is the
    // imported column of a row that was not imported.
    EXPECT_EQ(csv.mid(csv.indexOf("\r\n") + 2),
              QByteArray("2026-12-16T12:00:00Z,2026-12-16T12:01:00Z,,-2,-0.5,'+tariff,-2.5,-5,'-Pence,'@dialer,"
                         "'=cmd|' /C calc'!A0,'=outcome,'\tmodem hung up,-1,-7,0\r\n"));
}

// Every number written reads back as the same number, also at the ends of the range.
TEST(HistoryRules, CsvNumbersReadBackExactly)
{
    // The values include the extremes of double and its smallest subnormal. These fail to read
    // back unless the writer emits enough digits and no locale separators.
    for (double v : {0.1, 2.5, 1e15, 123456789.123, -std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
        HistoryRecord r = conn("2026-12-16T12:00:00", 0, "2026-12-16T12:01:00", 0, 1, 0, "up");
        r.cost = v;
        const QByteArray csv = historyCsv({r});
        // Apart from the outcome "up", this row has no text, so no cell is quoted and splitting on
        // commas finds the columns. Index 7 is cost, the eighth header name.
        const QList<QByteArray> cells = csv.mid(csv.indexOf("\r\n") + 2).split(',');
        ASSERT_GT(cells.size(), 7);
        bool ok = false;
        // Exact equality with v, not a tolerance, is the property being checked.
        EXPECT_EQ(cells[7].toDouble(&ok), v) << cells[7].constData();
        EXPECT_TRUE(ok) << cells[7].constData();
    }
}

TEST(HistoryRules, CsvHasAHeaderIsoTimesAndDotDecimalsInAnyLocale)
{
    // The default locale is saved so it can be restored. German uses a comma as its decimal
    // separator, so the export must not follow the default locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The +01:00 offset must appear in the written times, not a conversion to UTC.
    HistoryRecord r = conn("2026-12-16T12:00:00", 1, "2026-12-16T12:09:40", 1, 5, 12.5);
    r.plannedEnd = at("2026-12-16T12:15:00", 1);
    r.unitMinutes = 2.5;
    r.chargePerUnit = 2.5;
    r.tariff = QStringLiteral("standard");
    // A currency containing a comma and quotes must come out quoted, with each inner quote
    // doubled.
    r.currency = QStringLiteral("Euro, \"cent\"");
    r.dialer = QStringLiteral("pppd");
    // The newline forces quoting, and "Büro" must be written as UTF-8.
    r.entry = QStringLiteral("Büro\nline 2");
    r.bytesReceived = 1048576;
    // The imported row sets only end, units and the flag. Every other column must come out empty,
    // and imported as 1.
    HistoryRecord imported;
    imported.end = at("2026-12-01T08:00:00", 1);
    imported.units = 3;
    imported.imported = true;

    const QString csv = QString::fromUtf8(historyCsv({r, imported}));
    // Restored before any expectation, so the German default cannot leak into later tests.
    QLocale::setDefault(before);
    // In the first row, reason and bytes_sent are unset and come out as empty cells between the
    // commas. Decimals use a dot despite the German default.
    EXPECT_EQ(csv,
              QStringLiteral("start,end,planned_end,units,unit_minutes,tariff,charge_per_unit,cost,currency,dialer,"
                             "entry,outcome,reason,bytes_received,bytes_sent,imported\r\n"
                             "2026-12-16T12:00:00+01:00,2026-12-16T12:09:40+01:00,2026-12-16T12:15:00+01:00,5,2.5,"
                             "standard,2.5,12.5,\"Euro, \"\"cent\"\"\",pppd,\"Büro\nline 2\",up,,1048576,,0\r\n"
                             ",2026-12-01T08:00:00+01:00,,3,,,,,,,,,,,,1\r\n"));
    // With no rows, the export is the header line alone, still ending in CRLF.
    EXPECT_EQ(historyCsv({}), QByteArray("start,end,planned_end,units,unit_minutes,tariff,charge_per_unit,cost,"
                                         "currency,dialer,entry,outcome,reason,bytes_received,bytes_sent,imported\r\n"));
}

TEST(HistoryRules, PhoneNumbersKeepOnlyTheirLastFourDigits)
{
    // When the third argument is false, the given name is returned and the number is not used.
    EXPECT_EQ(historyEntryName(QStringLiteral("MyConnection"), QStringLiteral("01234567"), false),
              QStringLiteral("MyConnection"));
    // With no name and true, only the digits are kept: spaces and dashes are dropped, and the last
    // four digits follow an ellipsis.
    EXPECT_EQ(historyEntryName(QString(), QStringLiteral("0123 456-78 90"), true), QStringLiteral("…7890"));
    // A number with fewer than four digits keeps all of them behind the ellipsis.
    EXPECT_EQ(historyEntryName(QString(), QStringLiteral("12"), true), QStringLiteral("…12"));
}

} // namespace
} // namespace korrin
