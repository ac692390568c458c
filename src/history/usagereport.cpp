// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/usagereport.h"

#include <QDateTime>
#include <algorithm>

namespace korrin {

// Each record does a linear search of the output for its currency, and every distinct currency
// string gets exactly one entry. The empty currency is one of these, so records that named no
// currency are summed together.
QList<CurrencyCost> costPerCurrency(const QList<HistoryRecord>& records)
{
    QList<CurrencyCost> out;
    for (const HistoryRecord& r : records) {
        // A record whose cost is an empty optional adds nothing, so a currency seen only on such
        // records gets no entry at all.
        if (!r.cost)
            continue;
        // Currencies match by exact QString equality, so "EUR" and "eur" would become two separate
        // totals.
        auto it = std::find_if(out.begin(), out.end(), [&](const CurrencyCost& c) { return c.currency == r.currency; });
        if (it == out.end())
            out.append({r.currency, *r.cost});
        else
            it->cost += *r.cost;
    }
    // QString's operator< orders by code units, so the empty currency sorts first: {"USD", "",
    // "EUR"} becomes "", "EUR", "USD".
    std::sort(out.begin(), out.end(), [](const CurrencyCost& a, const CurrencyCost& b) { return a.currency < b.currency; });
    return out;
}

QStringList usageLines(HistoryStore& store, const QDate& today, const std::optional<DataPlan>& plan)
{
    // Without a plan the cycle starts on day 1.
    const Cycle cycle = cycleFor(today, plan ? plan->cycleStart : 1);
    // The end bound is midnight after cycle.last, so that records from the whole last day come
    // before it.
    const qint64 used = store.bytesBetween(QDateTime(cycle.first, QTime(0, 0)),
                                           QDateTime(cycle.last.addDays(1), QTime(0, 0)));
    const QString isoDate = QStringLiteral("yyyy-MM-dd");
    QStringList lines{
        QStringLiteral("cycle: %1 to %2").arg(cycle.first.toString(isoDate), cycle.last.toString(isoDate)),
        QStringLiteral("used: %1 (%2 bytes)").arg(bytesText(used)).arg(used),
    };
    // A zero or negative allowance prints neither line, which also keeps the division below from
    // dividing by zero.
    if (plan && plan->allowance > 0) {
        lines.append(QStringLiteral("allowance: %1").arg(allowanceText(plan->allowance)));
        // One decimal place: 1,500,000,000 bytes used of a 2,000,000,000 allowance prints "75.0".
        lines.append(QStringLiteral("percent: %1").arg(QString::number(double(used) * 100.0 / double(plan->allowance), 'f', 1)));
    }
    // The cost covers the calendar month of today, keyed "yyyy-MM", not the billing cycle used
    // above.
    const QList<CurrencyCost> costs = costPerCurrency(store.month(today.toString(QStringLiteral("yyyy-MM"))));
    // A month without a cost still says so: a script finds the line.
    if (costs.isEmpty())
        lines.append(QStringLiteral("cost this month: 0.00"));
    for (const CurrencyCost& c : costs) {
        const QString amount = QString::number(c.cost, 'f', 2);
        // With no currency only the amount is printed ("12.50"); otherwise the currency follows it
        // ("12.50 EUR").
        lines.append(QStringLiteral("cost this month: %1").arg(c.currency.isEmpty() ? amount : amount + u' ' + c.currency));
    }
    return lines;
}

} // namespace korrin
