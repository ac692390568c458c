// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/historyrules.h"

#include <QIODevice>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace korrin {

// Between a row as read and a record: here beside the rules that write
// both, which need nothing of SQLite.
QDateTime HistoryRowView::Time::toDateTime() const
{
    if (!valid)
        return {};
    // An invalid time gives a default, invalid QDateTime; a valid one is rebuilt at its stored
    // offset from UTC, so the clock time read back is the one that was written, not converted to
    // the local zone.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::OffsetFromUTC, offset);
}

// Splits a QDateTime into the parts appendIso writes by hand; an invalid input leaves every field
// zero and `valid` false.
HistoryRowView::Time HistoryRowView::Time::of(const QDateTime& t)
{
    Time out;
    if (!t.isValid())
        return out;
    out.valid = true;
    t.date().getDate(&out.year, &out.month, &out.day);
    const QTime tm = t.time();
    out.hour = tm.hour();
    out.minute = tm.minute();
    out.second = tm.second();
    out.offset = t.offsetFromUtc();
    // putDigits gives the year exactly four places, so a year outside 0 to 9999 also keeps Qt's
    // ISO text, which appendIso writes in place of the parts.
    if (out.year < 0 || out.year > 9999)
        out.iso = t.toString(Qt::ISODate).toUtf8();
    return out;
}

HistoryRecord HistoryRowView::toRecord() const
{
    HistoryRecord r;
    r.id = id;
    r.start = start.toDateTime();
    r.end = end.toDateTime();
    r.plannedEnd = plannedEnd.toDateTime();
    r.units = units;
    r.unitMinutes = unitMinutes;
    r.tariff = tariff.toString();
    r.chargePerUnit = chargePerUnit;
    r.cost = cost;
    r.currency = currency.toString();
    r.dialer = dialer.toString();
    r.entry = entry.toString();
    r.outcome = outcome.toString();
    r.reason = reason.toString();
    r.bytesReceived = bytesReceived;
    r.bytesSent = bytesSent;
    r.imported = imported;
    // Without `hasLine` the record's process marks keep their defaults; uuid and activePath are
    // copied either way.
    if (hasLine) {
        r.line.process.pid = pid;
        r.line.process.boot = boot.toString();
        r.line.process.started = started;
    }
    r.line.uuid = uuid.toString();
    r.line.activePath = activePath.toString();
    return r;
}

HistoryRowView HistoryRowView::of(const HistoryRecord& r)
{
    // Texts made here always go into `text` with `ascii` null, so writers take the QString path
    // for them.
    auto text = [](const QString& s) {
        Text t;
        t.text = s;
        return t;
    };
    HistoryRowView v;
    v.id = r.id;
    v.start = Time::of(r.start);
    v.end = Time::of(r.end);
    v.plannedEnd = Time::of(r.plannedEnd);
    v.units = r.units;
    v.unitMinutes = r.unitMinutes;
    v.tariff = text(r.tariff);
    v.chargePerUnit = r.chargePerUnit;
    v.cost = r.cost;
    v.currency = text(r.currency);
    v.dialer = text(r.dialer);
    v.entry = text(r.entry);
    v.outcome = text(r.outcome);
    v.reason = text(r.reason);
    v.bytesReceived = r.bytesReceived;
    v.bytesSent = r.bytesSent;
    v.imported = r.imported;
    v.hasLine = true; // the record's own marks, whatever they are
    v.pid = r.line.process.pid;
    v.boot = text(r.line.process.boot);
    v.started = r.line.process.started;
    v.uuid = text(r.line.uuid);
    v.activePath = text(r.line.activePath);
    return v;
}

QString monthOf(const HistoryRecord& r)
{
    // The month a row belongs to is that of its end, as "yyyy-MM".
    return r.end.date().toString(QStringLiteral("yyyy-MM"));
}

qint64 secondsOnline(const HistoryRecord& r)
{
    if (!r.start.isValid() || !r.end.isValid())
        return 0;
    // An end before the start counts as no time online rather than a negative span.
    return std::max<qint64>(0, r.start.secsTo(r.end));
}

MonthTotals monthTotals(const QList<HistoryRecord>& records)
{
    MonthTotals t;
    for (const HistoryRecord& r : records) {
        t.units += r.units;
        // Costs are summed per currency, never across currencies; a row with units but no cost is
        // counted in `withoutCost` instead.
        if (r.cost)
            t.cost[r.currency] += *r.cost;
        else if (r.units != 0)
            ++t.withoutCost;
        // A failed dial still adds its units and cost above, but neither a connection nor time
        // online.
        if (r.outcome == QLatin1String("failed")) {
            ++t.failedDials;
            continue;
        }
        ++t.connections;
        t.secondsOnline += secondsOnline(r);
    }
    return t;
}

namespace {

// Unknown or negative figures count 0; the sum stops at the largest figure.
void addBytes(qint64& sum, const HistoryRecord& r)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (const std::optional<qint64>& b : {r.bytesReceived, r.bytesSent}) {
        const qint64 v = std::max<qint64>(0, b.value_or(0));
        // Comparing with kMax - sum keeps the addition from overflowing: once the sum would pass
        // the largest qint64 it stays there.
        sum = v > kMax - sum ? kMax : sum + v;
    }
}

QDate firstOfMonth(const QString& month)
{
    // "2026-02" becomes 2026-02-01; text that is not a year and month gives an invalid date, and
    // the callers then return an empty list.
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

bool inMonth(const HistoryRecord& r, const QDate& first)
{
    const QDate d = r.end.date();
    return d.year() == first.year() && d.month() == first.month();
}

} // namespace

qint64 bytesOf(const QList<HistoryRecord>& records)
{
    qint64 sum = 0;
    for (const HistoryRecord& r : records)
        addBytes(sum, r);
    return sum;
}

QList<double> dailyCost(const QList<HistoryRecord>& records, const QString& month, const QString& currency)
{
    const QDate first = firstOfMonth(month);
    if (!first.isValid())
        return {};
    // One slot per day of the month, indexed by the day of each row's end minus one; rows ending
    // in other months are skipped.
    QList<double> days(first.daysInMonth(), 0.0);
    for (const HistoryRecord& r : records)
        if (inMonth(r, first) && r.currency == currency)
            days[r.end.date().day() - 1] += r.cost.value_or(0);
    return days;
}

QList<qint64> dailyBytes(const QList<HistoryRecord>& records, const QString& month)
{
    const QDate first = firstOfMonth(month);
    if (!first.isValid())
        return {};
    QList<qint64> days(first.daysInMonth(), 0);
    for (const HistoryRecord& r : records)
        if (inMonth(r, first))
            addBytes(days[r.end.date().day() - 1], r);
    return days;
}

DataUnit dataUnitFor(qint64 largest)
{
    if (largest >= 1'000'000'000'000LL)
        return {QStringLiteral("TB"), 1e12};
    if (largest >= 1'000'000'000LL)
        return {QStringLiteral("GB"), 1e9};
    // A largest figure of zero or less is shown in MB; 999999 gives kB, 1000000 gives MB.
    if (largest >= 1'000'000LL || largest <= 0)
        return {QStringLiteral("MB"), 1e6};
    return {QStringLiteral("kB"), 1e3};
}

QString csvField(const QString& v)
{
    // A field is quoted when it holds a comma, quote or line break, or begins or ends with
    // whitespace; quotes inside are doubled, so a"b becomes "a""b".
    const bool quote = v.contains(u',') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r')
        || (!v.isEmpty() && (v.front().isSpace() || v.back().isSpace()));
    if (!quote)
        return v;
    QString out = v;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString csvText(const QString& v)
{
    // A leading = + - @ tab or carriage return gets an apostrophe before it, so a spreadsheet
    // keeps "-5" as the text '-5 instead of a formula.
    if (!v.isEmpty() && QStringView(u"=+-@\t\r").contains(v.front()))
        return csvField(u'\'' + v);
    return csvField(v);
}

QStringList historyCsvHeader()
{
    return {QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("planned_end"),
            QStringLiteral("units"), QStringLiteral("unit_minutes"), QStringLiteral("tariff"),
            QStringLiteral("charge_per_unit"), QStringLiteral("cost"), QStringLiteral("currency"),
            QStringLiteral("dialer"), QStringLiteral("entry"), QStringLiteral("outcome"),
            QStringLiteral("reason"), QStringLiteral("bytes_received"), QStringLiteral("bytes_sent"),
            QStringLiteral("imported")};
}

namespace {

// The export writes bytes directly: fifty thousand rows through QString and
// the general date formatter took most of a second.
char* putDigits(char* p, int value, int width)
{
    // Fills exactly `width` places from the right, padding with zeros: 7 at width 2 gives 07, and
    // digits above `width` are dropped.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// ISO 8601 with the offset that was in force: 2026-12-16T12:00:00+01:00.
void appendIso(QByteArray& out, const HistoryRowView::Time& t)
{
    if (!t.valid)
        return;
    if (!t.iso.isEmpty()) {
        out += t.iso;
        return;
    }
    char buf[32];
    char* p = putDigits(buf, t.year, 4);
    *p++ = '-';
    p = putDigits(p, t.month, 2);
    *p++ = '-';
    p = putDigits(p, t.day, 2);
    *p++ = 'T';
    p = putDigits(p, t.hour, 2);
    *p++ = ':';
    p = putDigits(p, t.minute, 2);
    *p++ = ':';
    p = putDigits(p, t.second, 2);
    // The offset is written in hours and minutes, seconds of it dropped: 0 gives Z, 3600 gives
    // +01:00, -19800 gives -05:30.
    const int off = t.offset;
    if (off == 0) {
        *p++ = 'Z';
    } else {
        *p++ = off < 0 ? '-' : '+';
        p = putDigits(p, std::abs(off) / 3600, 2);
        *p++ = ':';
        p = putDigits(p, std::abs(off) / 60 % 60, 2);
    }
    out.append(buf, p - buf);
}

void appendInteger(QByteArray& out, qint64 v)
{
    char buf[24];
    // Twenty-four bytes hold any qint64 with its sign, so to_chars has room for every value.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end - buf);
}

void appendNumber(QByteArray& out, double v)
{
    // A whole, finite figure below 1e15 is written as an integer, so 2.0 appears as 2 rather than
    // with a fraction.
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) {
        appendInteger(out, qint64(v));
        return;
    }
    // Fifteen digits read well; where they do not give the figure back (near
    // the largest double they round past it, to infinity), seventeen do.
    QByteArray text = QByteArray::number(v, 'g', 15);
    bool ok = false;
    // The fifteen-digit text is read back and kept only if it gives exactly `v`.
    if (text.toDouble(&ok) != v || !ok)
        text = QByteArray::number(v, 'g', 17);
    out += text;
}

template <typename T>
void appendOpt(QByteArray& out, const std::optional<T>& v)
{
    // An unknown figure leaves its field empty between the commas.
    if (!v)
        return;
    if constexpr (std::is_floating_point_v<T>)
        appendNumber(out, *v);
    else
        appendInteger(out, *v);
}

// Printable ASCII that neither csvField nor csvText would change: no comma
// or quote, no blank at either end, nothing a spreadsheet takes for a formula.
bool plainCell(const QString& v)
{
    // Callers pass only non-empty text, so front() and back() exist.
    const char16_t first = v.front().unicode(), last = v.back().unicode();
    if (first == u' ' || last == u' ' || first == u'=' || first == u'+' || first == u'-' || first == u'@')
        return false;
    return std::all_of(v.cbegin(), v.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        // The range 0x20 to 0x7e also excludes tab and line breaks, which csvField or csvText
        // would change.
        return u >= 0x20 && u < 0x7f && u != u',' && u != u'"';
    });
}

void appendText(QByteArray& out, const QString& v)
{
    if (v.isEmpty())
        return;
    if (plainCell(v)) {
        const qsizetype at = out.size();
        // Each UTF-16 unit is below 0x7f here, so it is copied as one byte without going through
        // UTF-8.
        out.resize(at + v.size());
        char* p = out.data() + at;
        for (const QChar c : v)
            *p++ = char(c.unicode());
        return;
    }
    out += csvText(v).toUtf8();
}

// csvText on printable ASCII (no tab, no line break), byte for byte.
void appendAscii(QByteArray& out, const char* p, qsizetype n)
{
    if (n == 0)
        return;
    const char first = p[0], last = p[n - 1];
    const bool mark = first == '=' || first == '+' || first == '-' || first == '@';
    const bool quote = std::any_of(p, p + n, [](char c) { return c == ',' || c == '"'; }) || last == ' '
        || (!mark && first == ' ');
    if (!quote && !mark) {
        out.append(p, n);
        return;
    }
    if (quote)
        out += '"';
    if (mark)
        out += '\'';
    for (const char* e = p + n; p < e;) {
        // Quotes are searched only when quoting, since without quoting plainCell's test has
        // already found none.
        const char* q = quote ? std::find(p, e, '"') : e;
        out.append(p, q - p);
        if (q == e)
            break;
        out += "\"\"";
        p = q + 1;
    }
    if (quote)
        out += '"';
}

void appendText(QByteArray& out, const HistoryRowView::Text& v)
{
    // `ascii` points into the row being read, so this must run before the reader steps to the next
    // row.
    if (v.ascii)
        appendAscii(out, v.ascii, v.size);
    else
        appendText(out, v.text);
}

void appendLine(QByteArray& out, const HistoryRowView& r)
{
    // Sixteen fields in the order of historyCsvHeader, each row ended by CR LF as CSV expects.
    appendIso(out, r.start);
    out += ',';
    appendIso(out, r.end);
    out += ',';
    appendIso(out, r.plannedEnd);
    out += ',';
    appendInteger(out, r.units);
    out += ',';
    appendOpt(out, r.unitMinutes);
    out += ',';
    appendText(out, r.tariff);
    out += ',';
    appendOpt(out, r.chargePerUnit);
    out += ',';
    appendOpt(out, r.cost);
    out += ',';
    appendText(out, r.currency);
    out += ',';
    appendText(out, r.dialer);
    out += ',';
    appendText(out, r.entry);
    out += ',';
    appendText(out, r.outcome);
    out += ',';
    appendText(out, r.reason);
    out += ',';
    appendOpt(out, r.bytesReceived);
    out += ',';
    appendOpt(out, r.bytesSent);
    out += ',';
    out += r.imported ? '1' : '0';
    out += "\r\n";
}

} // namespace

QString csvNumber(double v)
{
    QByteArray out;
    appendNumber(out, v);
    // appendNumber writes only ASCII, so Latin-1 reads it back unchanged.
    return QString::fromLatin1(out);
}

void appendHistoryCsvLine(QByteArray& out, const HistoryRecord& r)
{
    appendLine(out, HistoryRowView::of(r));
}

void appendHistoryCsvLine(QByteArray& out, const HistoryRowView& r)
{
    appendLine(out, r);
}

QByteArray historyCsv(const QList<HistoryRecord>& records)
{
    QByteArray out = historyCsvHeader().join(u',').toUtf8() + "\r\n";
    // Reserves about 200 bytes per row so that most rows append without growing the buffer.
    out.reserve(out.size() + records.size() * 200);
    for (const HistoryRecord& r : records)
        appendLine(out, HistoryRowView::of(r));
    return out;
}

void writeHistoryCsv(QIODevice& dev, const QList<HistoryRecord>& records)
{
    // The whole CSV is built in memory first and handed to the device in a single write.
    dev.write(historyCsv(records));
}

} // namespace korrin
