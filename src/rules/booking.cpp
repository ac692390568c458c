// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/booking.h"

#include <algorithm>
#include <cmath>

#include "platform/textrules.h"
#include "rules/settingskeys.h"

namespace korrin {

bool dailyLimitReached(const SettingsStore& store)
{
    const QString limit = keys::read(store, keys::unitlimit);
    // Only the exact text "-" means no limit; any other text, blanks included, goes on to its
    // leading-number value.
    if (limit == QLatin1String("-"))
        return false;
    // The stored total's date is not looked at. Example: conect "9" and unitlimit "10" give 9 + 1
    // > 10, false, so the connection may start; conect "10" gives 11 > 10, reached.
    return leadingNumber(keys::read(store, keys::conect)) + 1 > leadingNumber(limit);
}

bool outsideReducedRate(const SettingsStore& store, const QString& unitInForce, const QString& reducedUnit)
{
    return keys::readOn(store, keys::onlyred) && unitInForce != reducedUnit;
}

qint64 plannedSeconds(int units, const QString& unitMinutes)
{
    const double seconds = units * leadingNumber(unitMinutes) * 60.0;
    // The figure is held within plus or minus 1e12 before rounding so the cast to qint64 stays in
    // range. Example: 4 units of "15" minutes is 4 * 15 * 60 = 3600 seconds.
    return static_cast<qint64>(std::nearbyint(std::clamp(seconds, -1e12, 1e12)));
}

bool warningDue(qint64 remaining, qint64 lastRemaining, const QString& warnText)
{
    // The warning time is held within -1..3600 before the cast, so an absurd text cannot overflow
    // it.
    const qint64 warn = static_cast<qint64>(std::clamp(leadingNumber(warnText), -1.0, 3600.0));
    // Example: warning time 45, last tick 47, this tick 44: 44 < 45 and 47 > 45, so it warns
    // although 45 itself was skipped.
    const bool reached = remaining == warn || (remaining < warn && lastRemaining > warn);
    return warn > 0 && warn < 60 && reached;
}

bool hangUpDue(qint64 remaining)
{
    return remaining < 21;
}

double dayTotalAfter(const SettingsStore& store, const QString& today, double units)
{
    const QString date = keys::read(store, keys::dat, today);
    const QString total = keys::read(store, keys::conect);
    // An absent date reads as today, so a stored total without a date is counted.
    return units + (date == today ? leadingNumber(total) : 0.0);
}

QList<SettingsStore::Write> dayTotalWrites(const QString& today, const QString& units)
{
    return {keys::writeOf(keys::dat, today), keys::writeOf(keys::conect, units)};
}

namespace {

// The values an update holds, seen as a store by the rules that read one.
class HeldValues : public SettingsStore {
public:
    explicit HeldValues(const Reader& current) : current_(current) {}
    QString read(const QString&, const QString& section, const QString& key, const QString& def) const override
    {
        return current_.read(section, key, def);
    }
    // Both writes throw, so a rule handed these values can only read them.
    void writeBatch(const QString&, const QList<Write>&) override { throw StoreError("held values are read only"); }
    void update(const QString&, const Change&) override { throw StoreError("held values are read only"); }

private:
    const Reader& current_;
};

} // namespace

double bookDayTotal(SettingsStore& store, const QString& today, double units)
{
    double booked = 0;
    store.update(kApp, [&](const SettingsStore::Reader& current) {
        // The total is read through the values the update holds, not by a separate read, so
        // reading and writing are one step; booked is set inside the callback and returned once
        // the update has finished.
        booked = dayTotalAfter(HeldValues(current), today, units);
        return dayTotalWrites(today, blankDecimalText(booked));
    });
    return booked;
}

} // namespace korrin
