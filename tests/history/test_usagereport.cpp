// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What `korrin --usage` prints, from a real history file: the cycle's bytes,
// the plan's share of them, and the month's cost kept apart per currency.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "history/sqlitehistorystore.h"
#include "history/usagereport.h"
#include "testsupport.h"

namespace korrin {
namespace {

// Builds a ten-minute connection ending at noon on the given day, with one unit and outcome "up",
// so the tests vary only the day, the byte counts, the cost and the currency.
HistoryRecord endingAt(const QDate& day, qint64 received, qint64 sent, std::optional<double> cost,
                       const QString& currency)
{
    HistoryRecord r;
    r.end = QDateTime(day, QTime(12, 0));
    r.start = r.end.addSecs(-600);
    r.units = 1;
    r.cost = cost;
    r.currency = currency;
    r.outcome = QStringLiteral("up");
    r.bytesReceived = received;
    r.bytesSent = sent;
    return r;
}

TEST(UsageReport, CycleBytesAllowanceAndTheMonthsCostPerCurrency)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    const QString pence = QStringLiteral("Pence"), euro = QStringLiteral("Euro");
    // The store holds six records around a cycle that starts on the 15th; the notes on each row
    // tell where it falls relative to the cycle and the calendar month.
    for (const HistoryRecord& r : {
             endingAt(QDate(2026, 11, 20), 8'000'000, 0, 99, pence),      // last month
             endingAt(QDate(2026, 12, 14), 500'000'000, 0, 10, pence),    // this month, the cycle before
             endingAt(QDate(2026, 12, 15), 1'000'000'000, 10'000'000, 20, pence),
             endingAt(QDate(2026, 12, 20), 600'000'000, 0, 12.5, euro),
             endingAt(QDate(2026, 12, 21), 0, 0, std::nullopt, pence),    // no cost known
             endingAt(QDate(2027, 1, 14), 1'000, 0, 1, pence),            // next month, same cycle
         })
        ASSERT_TRUE(store.add(r));

    // Both plans allow 2,000,000,000 bytes; the copy differs only in that its cycle starts on the
    // 1st.
    DataPlan plan;
    plan.allowance = 2'000'000'000;
    plan.cycleStart = 15;
    DataPlan monthly = plan;
    monthly.cycleStart = 1;
    // Case one sums the records from Dec 15 to Jan 14: 1,000,000,000 + 10,000,000 + 600,000,000 +
    // 0 + 1,000 = 1,610,001,000 bytes, which is 80.5% of 2 GB. Its cost still covers only calendar
    // December, so Pence is 10 + 20 = 30 and Jan 14 is left out. Without a plan, December's bytes
    // are 500,000,000 + 1,010,000,000 + 600,000,000. A month with no records gives one
    // currency-less zero cost line.
    const struct {
        const char* what;
        QDate today;
        std::optional<DataPlan> plan;
        QStringList lines;
    } cases[] = {
        {"a plan whose cycle starts on the 15th",
         QDate(2026, 12, 20),
         plan,
         {"cycle: 2026-12-15 to 2027-01-14", "used: 1.61 GB (1610001000 bytes)", "allowance: 2 GB", "percent: 80.5",
          "cost this month: 12.50 Euro", "cost this month: 30.00 Pence"}},
        {"no plan: the calendar month, no allowance",
         QDate(2026, 12, 20),
         std::nullopt,
         {"cycle: 2026-12-01 to 2026-12-31", "used: 2.11 GB (2110000000 bytes)", "cost this month: 12.50 Euro",
          "cost this month: 30.00 Pence"}},
        {"a monthly plan in the month before",
         QDate(2026, 11, 1),
         monthly,
         {"cycle: 2026-11-01 to 2026-11-30", "used: 8.00 MB (8000000 bytes)", "allowance: 2 GB", "percent: 0.4",
          "cost this month: 99.00 Pence"}},
        {"a month without connections",
         QDate(2026, 10, 5),
         plan,
         {"cycle: 2026-09-15 to 2026-10-14", "used: 0 B (0 bytes)", "allowance: 2 GB", "percent: 0.0",
          "cost this month: 0.00"}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(usageLines(store, c.today, c.plan), c.lines);
    }
}

TEST(UsageReport, CostsAreNeverAddedAcrossCurrencies)
{
    QList<HistoryRecord> records;
    // Pounds sum to 1.25 + 3 = 4.25, the Euro record with no known cost adds nothing, and the
    // empty currency keeps its 4 as its own entry.
    for (const auto& [cost, currency] : std::initializer_list<std::pair<std::optional<double>, const char*>>{
             {1.25, "Pounds"}, {2, "Euro"}, {3, "Pounds"}, {std::nullopt, "Euro"}, {4, ""}})
        records.append(endingAt(QDate(2026, 12, 1), 0, 0, cost, QString::fromLatin1(currency)));
    // The expected list is ordered by currency name, with the empty currency first.
    EXPECT_EQ(costPerCurrency(records), (QList<CurrencyCost>{{QString(), 4}, {QStringLiteral("Euro"), 2},
                                                            {QStringLiteral("Pounds"), 4.25}}));
}

} // namespace
} // namespace korrin
