// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/dataplan.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "rules/settingskeys.h"

namespace korrin {

namespace {

// Decimal units, as providers bill: one MB is a million bytes.
constexpr qint64 kMB = 1'000'000;
constexpr qint64 kGB = 1'000'000'000;
// The ceiling at which the byte tally stops instead of wrapping.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

enum class AllowanceFault { None, NotAmount, NoUnit, BadUnit, Zero, TooLarge, TooFine };

QString faultText(AllowanceFault f)
{
    switch (f) {
    case AllowanceFault::NotAmount: return QStringLiteral("not an amount of data such as 500 MB or 2 GB");
    case AllowanceFault::NoUnit: return QStringLiteral("a number without its unit, MB or GB");
    case AllowanceFault::BadUnit: return QStringLiteral("in a unit other than MB or GB");
    case AllowanceFault::Zero: return QStringLiteral("no data at all");
    case AllowanceFault::TooLarge: return QStringLiteral("more than the largest allowance, 1000000 GB");
    case AllowanceFault::TooFine: return QStringLiteral("finer than one byte");
    case AllowanceFault::None: break;
    }
    return {};
}

AllowanceFault readAllowance(const QString& text, qint64* bytes)
{
    // Digits, an optional point with digits, optional blanks, then letters: "500 MB", "1.5GB" and
    // ".5 GB" match; "-2 GB" and "1,5 GB" do not.
    static const QRegularExpression re(QStringLiteral("^([0-9]*)(?:\\.([0-9]*))?\\s*([A-Za-z]*)$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return AllowanceFault::NotAmount;
    QString whole = m.captured(1);
    QString frac = m.captured(2);
    const QString unitText = m.captured(3);
    // A lone "." or a unit alone leaves both parts empty and is no amount.
    if (whole.isEmpty() && frac.isEmpty())
        return AllowanceFault::NotAmount;
    if (unitText.isEmpty())
        return AllowanceFault::NoUnit;
    qint64 unit = 0;
    int places = 0;
    // The unit is matched without regard to case, so "gb" and "Mb" are taken; places is the number
    // of decimal digits one unit holds in bytes.
    if (unitText.compare(QLatin1String("MB"), Qt::CaseInsensitive) == 0) {
        unit = kMB;
        places = 6;
    } else if (unitText.compare(QLatin1String("GB"), Qt::CaseInsensitive) == 0) {
        unit = kGB;
        places = 9;
    } else {
        return AllowanceFault::BadUnit;
    }
    // Exact decimal arithmetic: 1.1 GB is 1,100,000,000 bytes, not a byte less.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    // Trailing zeros are dropped first so that "1.500000000000 GB" is not taken as finer than a
    // byte.
    while (frac.endsWith(u'0'))
        frac.chop(1);
    // Example: "1.0000005 MB" keeps 7 decimals against 6 places, half a byte, so it is refused.
    if (frac.size() > places)
        return AllowanceFault::TooFine;
    if (whole.size() > 12) // beyond kMaxAllowance in either unit, and beyond qint64 long before
        return AllowanceFault::TooLarge;
    const qint64 units = whole.isEmpty() ? 0 : whole.toLongLong();
    // Checked before multiplying so units * unit cannot overflow: the bound is 1,000,000 whole GB
    // or 1,000,000,000,000 whole MB.
    if (units > kMaxAllowance / unit)
        return AllowanceFault::TooLarge;
    // Example: "1.1 GB" pads frac "1" to "100000000", 100,000,000 bytes, and the total is 1 *
    // 1,000,000,000 + 100,000,000 = 1,100,000,000.
    const qint64 part = frac.isEmpty() ? 0 : frac.leftJustified(places, u'0').toLongLong();
    const qint64 total = units * unit + part;
    if (total > kMaxAllowance)
        return AllowanceFault::TooLarge;
    // "0 MB" and "0.000 GB" reach here and are refused as no data.
    if (total <= 0)
        return AllowanceFault::Zero;
    *bytes = total;
    return AllowanceFault::None;
}

// A whole number of the given digits, nothing else around it but blanks.
std::optional<int> smallNumber(const QString& text, int maxDigits)
{
    const QString t = text.trimmed();
    // Only ASCII digits up to maxDigits, no sign, so toInt cannot overflow; "07" reads as 7.
    if (t.isEmpty() || t.size() > maxDigits)
        return std::nullopt;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return t.toInt();
}

QString shown(const QString& value)
{
    // A hand-edited value may be anything; the message stays one readable line.
    QString v = value.simplified();
    // Example: a value of 50 characters shows its first 39 and an ellipsis, 40 in all.
    if (v.size() > 40)
        v = v.left(39) + QChar(0x2026);
    return v;
}

QString offBecause(const keys::Key& key, const QString& value, const QString& why)
{
    // Example: "The data plan is off because [Data] cyclestart "40" is not a day of the month from
    // 1 to 31."
    return QStringLiteral("The data plan is off because [Data] %1 \"%2\" is %3.")
        .arg(QLatin1String(key.name), shown(value), why);
}

// bytes / 1000^k rounded to `decimals` places, as an integer count of the last place.
qint64 scaled(qint64 bytes, qint64 unit, int decimals)
{
    // step is unit / 10^decimals, the size of the last place shown; with decimals at most 2 and
    // unit at least 1000 it stays above zero.
    qint64 step = unit;
    for (int i = 0; i < decimals; ++i)
        step /= 10;
    qint64 q = bytes / step;
    // Rounds half up on the remainder. Example: 1,614,000,000 bytes in GB at 2 decimals: step
    // 10,000,000, q 161, remainder 4,000,000 doubled is below step, so 161.
    if ((bytes % step) * 2 >= step)
        ++q;
    return q;
}

QString decimalsText(qint64 value, int decimals)
{
    if (decimals == 0)
        return QString::number(value);
    qint64 div = 1;
    for (int i = 0; i < decimals; ++i)
        div *= 10;
    // The remainder is padded to the full number of places: 105 at 2 decimals is "1" and "05",
    // giving "1.05".
    return QString::number(value / div) + u'.' + QString::number(value % div).rightJustified(decimals, u'0');
}

// The exact stored figure in one unit, trailing zeros dropped.
QString exactText(qint64 bytes, qint64 unit, int places, const char* name)
{
    QString text = QString::number(bytes / unit);
    QString frac = QString::number(bytes % unit).rightJustified(places, u'0');
    // Example: 1,500,000,000 bytes in GB gives "1" and "500000000", chopped to "5", so "1.5 GB".
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (!frac.isEmpty())
        text += u'.' + frac;
    return text + u' ' + QLatin1String(name);
}

} // namespace

std::optional<qint64> parseAllowance(const QString& text, QString* problem)
{
    qint64 bytes = 0;
    const AllowanceFault f = readAllowance(text, &bytes);
    if (f != AllowanceFault::None) {
        // problem may be null; when given, it is filled on failure and emptied on success.
        if (problem)
            *problem = QStringLiteral("\"%1\" is %2.").arg(shown(text), faultText(f));
        return std::nullopt;
    }
    if (problem)
        problem->clear();
    return bytes;
}

QString allowanceText(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    // At 1 GB or more the figure is given in GB, below it in MB; every byte fits the places, so
    // 500 bytes is "0.0005 MB" and parseAllowance reads back the same number.
    if (bytes >= kGB)
        return exactText(bytes, kGB, 9, "GB");
    return exactText(bytes, kMB, 6, "MB");
}

QString atLimitText(AtLimit a)
{
    switch (a) {
    case AtLimit::Hangup: return QStringLiteral("hangup");
    case AtLimit::Block: return QStringLiteral("block");
    case AtLimit::Warn: break;
    }
    // Warn falls out of the switch, as would any other value, and is stored as "warn".
    return QStringLiteral("warn");
}

std::optional<AtLimit> parseAtLimit(const QString& text)
{
    // Blanks and case are ignored: " Hangup " reads as Hangup.
    const QString t = text.trimmed().toLower();
    for (AtLimit a : {AtLimit::Warn, AtLimit::Hangup, AtLimit::Block}) {
        if (t == atLimitText(a))
            return a;
    }
    return std::nullopt;
}

DataPlanReading readDataPlan(const SettingsStore& store)
{
    const QString allowance = keys::read(store, keys::dataAllowance);
    if (allowance.trimmed().isEmpty())
        return {};
    DataPlan plan;
    // The values are checked in order and the first bad one stops the reading with its own
    // message.
    const AllowanceFault f = readAllowance(allowance, &plan.allowance);
    if (f != AllowanceFault::None)
        return {std::nullopt, offBecause(keys::dataAllowance, allowance, faultText(f))};

    const QString cycle = keys::read(store, keys::dataCycleStart);
    const std::optional<int> day = smallNumber(cycle, 2);
    if (!day || *day < 1 || *day > 31)
        return {std::nullopt,
                offBecause(keys::dataCycleStart, cycle, QStringLiteral("not a day of the month from 1 to 31"))};
    plan.cycleStart = *day;

    const QString warn = keys::read(store, keys::dataWarnPercent);
    QString number = warn.trimmed();
    // One trailing "%" is accepted, so "80%" and "80" both read 80; a lone "%" leaves nothing and
    // fails.
    if (number.endsWith(u'%'))
        number.chop(1);
    const std::optional<int> percent = smallNumber(number, 3);
    if (!percent || *percent < 1 || *percent > 100)
        return {std::nullopt,
                offBecause(keys::dataWarnPercent, warn, QStringLiteral("not a percentage from 1 to 100"))};
    plan.warnPercent = *percent;

    const QString at = keys::read(store, keys::dataAtLimit);
    const std::optional<AtLimit> action = parseAtLimit(at);
    if (!action)
        return {std::nullopt, offBecause(keys::dataAtLimit, at, QStringLiteral("not one of warn, hangup or block"))};
    plan.atLimit = *action;
    return {plan, {}};
}

QList<SettingsStore::Write> dataPlanWrites(const std::optional<DataPlan>& plan)
{
    // A plan without an allowance is no plan; nothing else of it is worth keeping.
    if (!plan || plan->allowance <= 0)
        return {keys::writeOf(keys::dataAllowance, QString())};
    // Each value is held to the range readDataPlan accepts, so what is written reads back as the
    // same plan.
    return {
        keys::writeOf(keys::dataAllowance, allowanceText(std::min(plan->allowance, kMaxAllowance))),
        keys::writeOf(keys::dataCycleStart, QString::number(std::clamp(plan->cycleStart, 1, 31))),
        keys::writeOf(keys::dataWarnPercent, QString::number(std::clamp(plan->warnPercent, 1, 100))),
        keys::writeOf(keys::dataAtLimit, atLimitText(plan->atLimit)),
    };
}

Cycle cycleFor(const QDate& day, int cycleStart)
{
    if (!day.isValid())
        return {};
    const int start = std::clamp(cycleStart, 1, 31);
    auto startIn = [start](const QDate& anyDayOfMonth) {
        const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
        // The start day is clipped to the month's last day: a start of 31 in a 30-day month falls
        // on the 30th.
        return first.addDays(std::min(start, first.daysInMonth()) - 1);
    };
    const QDate thisStart = startIn(day);
    if (day >= thisStart)
        return {thisStart, startIn(thisStart.addMonths(1)).addDays(-1)};
    // A day before this month's start belongs to the cycle that began last month. Example: start
    // 15, day the 10th: the cycle runs from last month's 15th to this month's 14th.
    return {startIn(thisStart.addMonths(-1)), thisStart.addDays(-1)};
}

QString bytesText(qint64 bytes)
{
    // Negative figures show as "0 B".
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" B");
    static const char* const names[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    int k = 0;
    qint64 unit = 1000;
    // Finds the first unit whose quotient is below 1000, stopping at EB. Example: 1,614,000,000
    // bytes gives 1,614,000 kB, then 1614 MB, then 1 GB.
    while (k < 5 && bytes / unit >= 1000) {
        unit *= 1000;
        ++k;
    }
    // Three significant digits; a figure that rounds up to 1000 moves to the next unit.
    for (;;) {
        // Tries 2, 1 and 0 decimals and shows the first whose rounded figure has at most three
        // digits: 412,000,000 bytes gives 41200, 4120, then 412, "412 MB".
        for (int decimals = 2; decimals >= 0; --decimals) {
            const qint64 v = scaled(bytes, unit, decimals);
            // At EB the whole figure is shown however large; elsewhere 999,600 bytes rounds to
            // 1000 kB, moves on, and shows as "1.00 MB".
            if (v < 1000 || (decimals == 0 && k == 5))
                return decimalsText(v, decimals) + u' ' + QLatin1String(names[k]);
        }
        unit *= 1000;
        ++k;
    }
}

void ByteTally::sample(qint64 received, qint64 sent)
{
    auto count = [this](qint64 now, qint64& last) {
        // An unknown sample leaves both the last value and the total as they were.
        if (now < 0)
            return;
        // A counter below its last value belongs to a new interface counting from zero.
        const qint64 added = now >= last ? now - last : now;
        last = now;
        // Adds without overflow, holding the total at the largest qint64.
        total_ = added > kMax - total_ ? kMax : total_ + added;
    };
    count(received, lastReceived_);
    count(sent, lastSent_);
}

void ByteTally::baseline(qint64 received, qint64 sent)
{
    // Only known counters set the baseline; a -1 keeps the one before.
    if (received >= 0)
        lastReceived_ = received;
    if (sent >= 0)
        lastSent_ = sent;
}

qint64 ByteTally::total() const
{
    return total_;
}

void ByteTally::reset()
{
    *this = ByteTally();
}

DataLevel dataLevel(const DataPlan& plan, qint64 used)
{
    // No allowance or nothing used is always below the warning.
    if (plan.allowance <= 0 || used <= 0)
        return DataLevel::Below;
    if (used >= plan.allowance)
        return DataLevel::Reached;
    const int percent = std::clamp(plan.warnPercent, 1, 100);
    // used / allowance >= percent / 100, without the products wrapping.
    if (static_cast<__int128>(used) * 100 >= static_cast<__int128>(plan.allowance) * percent)
        return DataLevel::Warning;
    return DataLevel::Below;
}

} // namespace korrin
