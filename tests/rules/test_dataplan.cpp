// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The data plan: its billing cycles, its stored form, the byte count of a
// connection and the levels it reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "fakes/memorystore.h"
#include "rules/dataplan.h"
#include "testsupport.h"

using namespace korrin;

namespace {

// The largest qint64, 9223372036854775807. The cases below use it to check that sums and
// percentage products stop at the top instead of wrapping to negative numbers.
constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();
// The store group that holds the plan's four keys: allowance, cyclestart, warnpercent and atlimit.
const QString D = QStringLiteral("Data");

// Reads a "YYYY-MM-DD" literal with Qt::ISODate. A malformed literal gives an invalid QDate, so
// the case would compare against an invalid date.
QDate iso(const char* s)
{
    return QDate::fromString(QString::fromLatin1(s), Qt::ISODate);
}

} // namespace

// cycleFor(day, start) gives the billing cycle that holds day. first is the start day in day's
// month or in the month before; last is the day before the next start. When a month lacks the
// start day, its last day is used instead. For example, 2026-02-15 with start 31 begins on
// 2026-01-31. The next start falls on 28 February, so that cycle ends on 2026-02-27.
TEST(DataPlan, CycleDates)
{
    const struct {
        const char* day;
        int start;
        const char* first;
        const char* last;
    } cases[] = {
        // A day before, on and after the start.
        {"2026-03-14", 15, "2026-02-15", "2026-03-14"},
        {"2026-03-15", 15, "2026-03-15", "2026-04-14"},
        {"2026-03-16", 15, "2026-03-15", "2026-04-14"},
        {"2026-03-01", 1, "2026-03-01", "2026-03-31"},
        {"2026-12-31", 1, "2026-12-01", "2026-12-31"},
        // Across the turn of the year.
        {"2027-01-05", 10, "2026-12-10", "2027-01-09"},
        {"2026-12-20", 10, "2026-12-10", "2027-01-09"},
        // The 31st: in February the cycle starts on its last day.
        {"2026-02-15", 31, "2026-01-31", "2026-02-27"},
        {"2026-02-28", 31, "2026-02-28", "2026-03-30"},
        {"2026-03-01", 31, "2026-02-28", "2026-03-30"},
        {"2026-03-31", 31, "2026-03-31", "2026-04-29"},
        {"2026-04-30", 31, "2026-04-30", "2026-05-30"},
        // A leap year: 29 February is a day of its own.
        {"2028-02-29", 31, "2028-02-29", "2028-03-30"},
        {"2028-02-28", 31, "2028-01-31", "2028-02-28"},
        {"2028-02-29", 29, "2028-02-29", "2028-03-28"},
        {"2027-02-28", 29, "2027-02-28", "2027-03-28"},
        // The 30th in a 30-day month, and in the 31-day month after it.
        {"2026-04-30", 30, "2026-04-30", "2026-05-29"},
        {"2026-04-29", 30, "2026-03-30", "2026-04-29"},
        {"2026-05-30", 30, "2026-05-30", "2026-06-29"},
        // A start out of range is taken as the nearest day there is.
        {"2026-03-10", 0, "2026-03-01", "2026-03-31"},
        {"2026-02-28", 40, "2026-02-28", "2026-03-30"},
    };
    // Both ends are checked for every case, so a right last date cannot hide a wrong first date.
    // The streamed day and start name the failing case.
    for (const auto& c : cases) {
        const Cycle cy = cycleFor(iso(c.day), c.start);
        EXPECT_EQ(cy.first, iso(c.first)) << c.day << " start " << c.start;
        EXPECT_EQ(cy.last, iso(c.last)) << c.day << " start " << c.start;
    }
    // Every day of a leap year lies in its cycle, and cycles follow one another.
    for (int start : {1, 15, 29, 30, 31}) {
        // Walks all 366 days of 2028 with start days that every month has (1, 15) and start days
        // that some months lack (29, 30, 31).
        for (QDate d = iso("2028-01-01"); d < iso("2029-01-01"); d = d.addDays(1)) {
            const Cycle cy = cycleFor(d, start);
            // ASSERT stops at the first day that breaks the rule, instead of reporting every later
            // day as well.
            ASSERT_TRUE(cy.first <= d && d <= cy.last) << d.toString(Qt::ISODate).toStdString() << " " << start;
            // The day after a cycle's last day must itself start a cycle. Together with the check
            // above, this means cycles neither leave gaps nor overlap.
            ASSERT_EQ(cycleFor(cy.last.addDays(1), start).first, cy.last.addDays(1))
                << d.toString(Qt::ISODate).toStdString() << " " << start;
        }
    }
    // An invalid day yields a cycle whose first date is also invalid.
    EXPECT_FALSE(cycleFor(QDate(), 1).first.isValid());
}

// parseAllowance reads a decimal number followed by MB or GB, in any case and with spaces around
// it, as decimal bytes. For example, "1.5 GB" gives 1,500,000,000. It refuses other units, zero,
// negatives, commas, a second point, an amount under one byte ("0.0000001 MB" is a tenth of a
// byte) and anything above kMaxAllowance, which "1000000 GB" reaches exactly.
TEST(DataPlan, AllowanceParsing)
{
    const struct {
        const char* text;
        qint64 bytes; // -1: refused
    } cases[] = {
        {"500 MB", 500'000'000},
        {"2 GB", 2'000'000'000},
        {"1.5 GB", 1'500'000'000},
        {"1.1 GB", 1'100'000'000},
        {" 750mb ", 750'000'000},
        {"3gb", 3'000'000'000},
        {".5 GB", 500'000'000},
        {"0.000001 MB", 1},
        {"007 MB", 7'000'000},
        {"1000000 GB", kMaxAllowance},
        {"1.000000000 GB", 1'000'000'000},
        // Refused.
        {"", -1},
        {"500", -1},
        {"500 kB", -1},
        {"500 MiB", -1},
        {"two GB", -1},
        {"-1 GB", -1},
        {"0 GB", -1},
        {"0.0 MB", -1},
        {"1,5 GB", -1},
        {"1.5.2 GB", -1},
        {"0.0000001 MB", -1},
        {"1000000.000000001 GB", -1},
        {"1000001 GB", -1},
        {"99999999999999999999999 GB", -1},
        {"9223372036854775807 MB", -1},
        {"GB", -1},
        {". GB", -1},
    };
    for (const auto& c : cases) {
        // The problem text starts out non-empty, so the test shows that parseAllowance overwrites
        // it on both paths: it is cleared on success and holds a sentence on refusal.
        QString problem = QStringLiteral("stale");
        const std::optional<qint64> got = parseAllowance(QString::fromLatin1(c.text), &problem);
        if (c.bytes < 0) {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or(0);
            // A refusal must quote the input with its whitespace simplified, so "1.5.2 GB" appears
            // as written and outer spaces are dropped.
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.text).simplified())) << c.text << ": " << problem.toStdString();
        } else {
            EXPECT_EQ(got, std::optional<qint64>(c.bytes)) << c.text << ": " << problem.toStdString();
            EXPECT_TRUE(problem.isEmpty()) << c.text;
        }
    }
    // The problem argument can be left out when only the value is wanted.
    EXPECT_EQ(parseAllowance(QStringLiteral("2 GB")), std::optional<qint64>(2'000'000'000)); // no problem asked for
}

// allowanceText writes whole bytes without rounding. It uses GB from 1,000,000,000 up and MB below
// that, and drops trailing zeros: 1,234,567 becomes "1.234567 MB". Zero and negative amounts give
// empty text.
TEST(DataPlan, AllowanceTextReadsBackExactly)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {500'000'000, "500 MB"},      {2'000'000'000, "2 GB"},  {1'500'000'000, "1.5 GB"},
        {999'000'000, "999 MB"},      {1'000'000, "1 MB"},      {1'234'567, "1.234567 MB"},
        {1, "0.000001 MB"},           {12'345'678'901, "12.345678901 GB"},
        {kMaxAllowance, "1000000 GB"}, {0, ""},                 {-5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowanceText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
        // Only positive amounts are read back, because parseAllowance refuses zero and the empty
        // text.
        if (c.bytes > 0) {
            EXPECT_EQ(parseAllowance(allowanceText(c.bytes)), std::optional<qint64>(c.bytes)) << c.bytes;
        }
    }
}

// bytesText shows three significant figures in decimal units and rounds half up. For example, 1004
// gives 1.00 kB and 1005 gives 1.01 kB. When rounding carries over it moves to the next unit:
// 999,500 shows as 1.00 MB, never as 1000 kB. Counts below zero show as 0 B.
TEST(DataPlan, BytesTextForPeople)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {-7, "0 B"},
        {999, "999 B"},
        {1000, "1.00 kB"},
        {1004, "1.00 kB"},
        {1005, "1.01 kB"},
        {9'994, "9.99 kB"},
        {9'995, "10.0 kB"},
        {99'949, "99.9 kB"},
        {99'950, "100 kB"},
        {980'000, "980 kB"},
        {999'499, "999 kB"},
        {999'500, "1.00 MB"},
        {412'000'000, "412 MB"},
        {1'610'000'000, "1.61 GB"},
        {1'614'999'999, "1.61 GB"},
        {1'615'000'000, "1.62 GB"},
        {999'999'999'999, "1.00 TB"},
        {kMaxBytes, "9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// ByteTally adds received and sent bytes from cumulative counters. The first sample counts whole.
// After that, each counter adds its rise since its last known value, and a -1 counter is skipped
// without being forgotten. A counter that falls has restarted, so its new value counts whole. In
// "counters go back", 1100 and then 550 are counted, the drop to 40 and 5 adds 45, and 90 and 15
// add 50 and 10, giving 1755.
TEST(DataPlan, ByteTallyCountsOneConnection)
{
    const struct {
        const char* name;
        std::vector<std::pair<qint64, qint64>> samples;
        qint64 total;
    } cases[] = {
        {"rising counters", {{100, 10}, {300, 40}, {1000, 50}}, 1050},
        {"the first sample counts whole", {{5000, 700}}, 5700},
        {"unchanged counters add nothing", {{100, 10}, {100, 10}, {100, 10}}, 110},
        {"unknown samples are skipped", {{100, 10}, {-1, -1}, {400, 20}}, 420},
        {"one unknown counter", {{100, 10}, {-1, 30}, {400, 30}}, 430},
        {"unknown from the start", {{-1, -1}, {200, 20}}, 220},
        // A redial on a new interface: its counters start again from zero.
        {"counters go back", {{1000, 100}, {1500, 150}, {40, 5}, {90, 15}}, 1500 + 150 + 90 + 15},
        {"only one counter goes back", {{1000, 100}, {10, 300}}, 1000 + 300 + 10},
        {"huge values stop at the largest figure",
         {{kMaxBytes - 10, 0}, {kMaxBytes, 100}, {5, 5}, {kMaxBytes, kMaxBytes}},
         kMaxBytes},
        {"nothing sampled", {}, 0},
    };
    for (const auto& c : cases) {
        ByteTally tally;
        for (const auto& [rx, tx] : c.samples) {
            tally.sample(rx, tx);
            // The total is checked after each sample, so a wrap past the largest figure is caught
            // at the sample that caused it.
            ASSERT_GE(tally.total(), 0) << c.name;
        }
        EXPECT_EQ(tally.total(), c.total) << c.name;
        // reset clears the total, and the check below shows that it also clears the last counter
        // values.
        tally.reset();
        EXPECT_EQ(tally.total(), 0) << c.name;
    }

    // After a reset the counters' last values are forgotten too.
    ByteTally t;
    // After the reset, 1500 and 1000 count whole as a first sample, giving 2500 rather than 500.
    t.sample(1000, 1000);
    t.reset();
    t.sample(1500, 1000);
    EXPECT_EQ(t.total(), 2500);

    // An interface that was up before: only what comes after the baseline counts.
    ByteTally b;
    // baseline records the counters without counting them, so only the later rise of 500 + 100 =
    // 600 is added.
    b.baseline(10'000, 2'000);
    b.sample(10'500, 2'100);
    EXPECT_EQ(b.total(), 600);
}

// dataLevel is Reached when used is at or above the allowance. It is Warning when used is at or
// above warnPercent of the allowance, rounded up, and Below otherwise. For 999 at 33%, the mark is
// 329.67, so 330 warns. For kMaxBytes at 80%, the mark is …645.6, so kMaxBytes/5*4 + 1 (…645) is
// Below and + 2 warns. A warnPercent of 0 behaves as 1 and 150 as 100.
TEST(DataPlan, LevelBoundaries)
{
    const struct {
        qint64 allowance;
        int warnPercent;
        qint64 used;
        DataLevel level;
    } cases[] = {
        {1000, 80, 0, DataLevel::Below},
        {1000, 80, 799, DataLevel::Below},
        {1000, 80, 800, DataLevel::Warning},
        {1000, 80, 999, DataLevel::Warning},
        {1000, 80, 1000, DataLevel::Reached},
        {1000, 80, 5000, DataLevel::Reached},
        {1000, 80, -5, DataLevel::Below},
        // 33% of 1000 is 330; 329.something is not yet.
        {999, 33, 329, DataLevel::Below},
        {999, 33, 330, DataLevel::Warning},
        {1000, 100, 999, DataLevel::Below},
        {1000, 100, 1000, DataLevel::Reached},
        {1000, 1, 10, DataLevel::Warning},
        {1000, 1, 9, DataLevel::Below},
        // Large figures do not wrap.
        {kMaxBytes, 80, kMaxBytes / 5 * 4 + 2, DataLevel::Warning},
        {kMaxBytes, 80, kMaxBytes / 5 * 4 + 1, DataLevel::Below},
        {kMaxBytes, 80, kMaxBytes / 2, DataLevel::Below},
        {kMaxBytes, 80, kMaxBytes, DataLevel::Reached},
        // A plan with nothing allowed never stops anything.
        {0, 80, 100, DataLevel::Below},
        {-1, 80, 100, DataLevel::Below},
        // Percentages out of range are taken as the nearest.
        {1000, 0, 9, DataLevel::Below},
        {1000, 0, 10, DataLevel::Warning},
        {1000, 150, 999, DataLevel::Below},
    };
    for (const auto& c : cases) {
        // The cycle start and the AtLimit action are fixed, so the level depends only on
        // allowance, warnPercent and used.
        const DataPlan plan{c.allowance, 1, c.warnPercent, AtLimit::Warn};
        EXPECT_EQ(dataLevel(plan, c.used), c.level)
            << c.allowance << " at " << c.warnPercent << "% used " << c.used;
    }
}

// readDataPlan reads the four keys from the Data group. A missing or blank allowance means no plan
// and no problem, whatever the other keys hold. When the other keys are missing, the plan uses 1,
// 80 and Warn. Values are trimmed and case is ignored, and warnpercent may end in "%". One bad
// value gives no plan and a problem sentence.
TEST(DataPlan, StoredPlanIsReadOrRefusedWithItsKey)
{
    const struct {
        const char* allowance; // nullptr: absent
        const char* cyclestart;
        const char* warnpercent;
        const char* atlimit;
        std::optional<DataPlan> plan;
        const char* problemKey; // nullptr: no problem
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr},
        {"", nullptr, nullptr, nullptr, std::nullopt, nullptr},
        {"  ", nullptr, nullptr, nullptr, std::nullopt, nullptr},
        // Without an allowance the rest does not matter.
        {nullptr, "40", "text", "explode", std::nullopt, nullptr},
        {"2 GB", nullptr, nullptr, nullptr, DataPlan{2'000'000'000, 1, 80, AtLimit::Warn}, nullptr},
        {"500 MB", "15", "90", "hangup", DataPlan{500'000'000, 15, 90, AtLimit::Hangup}, nullptr},
        {" 1.5 gb ", " 31 ", "100%", " BLOCK ", DataPlan{1'500'000'000, 31, 100, AtLimit::Block}, nullptr},
        {"1 GB", "1", "1", "warn", DataPlan{1'000'000'000, 1, 1, AtLimit::Warn}, nullptr},
        // Values that make no sense.
        {"0 GB", nullptr, nullptr, nullptr, std::nullopt, "allowance"},
        {"-2 GB", nullptr, nullptr, nullptr, std::nullopt, "allowance"},
        {"lots", nullptr, nullptr, nullptr, std::nullopt, "allowance"},
        {"500", nullptr, nullptr, nullptr, std::nullopt, "allowance"},
        {"99999999999999999999 GB", nullptr, nullptr, nullptr, std::nullopt, "allowance"},
        {"2 GB", "0", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", "40", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", "-1", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", "1.5", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", "", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", "first", nullptr, nullptr, std::nullopt, "cyclestart"},
        {"2 GB", nullptr, "0", nullptr, std::nullopt, "warnpercent"},
        {"2 GB", nullptr, "150", nullptr, std::nullopt, "warnpercent"},
        {"2 GB", nullptr, "text", nullptr, std::nullopt, "warnpercent"},
        {"2 GB", nullptr, "99999999999", nullptr, std::nullopt, "warnpercent"},
        {"2 GB", nullptr, nullptr, "explode", std::nullopt, "atlimit"},
        {"2 GB", nullptr, nullptr, "", std::nullopt, "atlimit"},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        // values and names are in the same order. A nullptr value writes nothing, so the key is
        // absent, whereas "" stores an empty value.
        const char* values[] = {c.allowance, c.cyclestart, c.warnpercent, c.atlimit};
        const char* names[] = {"allowance", "cyclestart", "warnpercent", "atlimit"};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                store.write(kApp, D, QString::fromLatin1(names[i]), QString::fromLatin1(values[i]));
        }
        const DataPlanReading r = readDataPlan(store);
        const std::string name = std::string(c.allowance ? c.allowance : "(absent)") + " / "
            + (c.cyclestart ? c.cyclestart : "-") + " / " + (c.warnpercent ? c.warnpercent : "-") + " / "
            + (c.atlimit ? c.atlimit : "-");
        EXPECT_EQ(r.plan, c.plan) << name;
        if (!c.problemKey) {
            EXPECT_TRUE(r.problem.isEmpty()) << name << ": " << r.problem.toStdString();
            continue;
        }
        // The sentence names the key and the value that was found.
        const int i = int(std::find_if(std::begin(names), std::end(names),
                                       [&](const char* n) { return qstrcmp(n, c.problemKey) == 0; })
                          - std::begin(names));
        EXPECT_TRUE(r.problem.contains(QString::fromLatin1(c.problemKey))) << name << ": " << r.problem.toStdString();
        // The problem must quote the found value, with its whitespace simplified, between double
        // quotes.
        EXPECT_TRUE(r.problem.contains(u'"' + QString::fromLatin1(values[i]).simplified() + u'"'))
            << name << ": " << r.problem.toStdString();
        // Full stops inside the quoted value, such as the one in "1.5", are subtracted; exactly
        // one must remain, which ends a single sentence.
        EXPECT_EQ(r.problem.count(u'.') - QString::fromLatin1(values[i]).count(u'.'), 1)
            << "one sentence: " << r.problem.toStdString();
    }
}

TEST(DataPlan, WritesReadBackAsTheSamePlan)
{
    // Covers the smallest allowance of 1 byte, the largest (kMaxAllowance), each AtLimit action,
    // and start days 29 and 31.
    const DataPlan plans[] = {
        {2'000'000'000, 1, 80, AtLimit::Warn},
        {1'500'000'000, 31, 100, AtLimit::Block},
        {1, 29, 1, AtLimit::Hangup},
        {kMaxAllowance, 15, 50, AtLimit::Warn},
    };
    for (const DataPlan& p : plans) {
        MemoryStore store;
        // dataPlanWrites turns a plan into one batch of writes; readDataPlan must read that batch
        // back as an equal plan with no problem.
        store.writeBatch(kApp, dataPlanWrites(p));
        const DataPlanReading r = readDataPlan(store);
        EXPECT_EQ(r.plan, std::optional<DataPlan>(p)) << allowanceText(p.allowance).toStdString();
        EXPECT_TRUE(r.problem.isEmpty()) << r.problem.toStdString();
        EXPECT_EQ(store.batches(), 1);
    }

    // No plan empties the allowance and leaves the rest as it was.
    MemoryStore store;
    // Stores a full plan first, so the nullopt write below can be seen to leave cyclestart as 12.
    store.writeBatch(kApp, dataPlanWrites(DataPlan{2'000'000'000, 12, 70, AtLimit::Hangup}));
    store.writeBatch(kApp, dataPlanWrites(std::nullopt));
    // The "<absent>" fallback tells an unwritten key from one written empty. An empty result means
    // the allowance key was written with empty text.
    EXPECT_EQ(store.read(kApp, D, QStringLiteral("allowance"), QStringLiteral("<absent>")), QString());
    EXPECT_EQ(store.read(kApp, D, QStringLiteral("cyclestart"), QString()), QStringLiteral("12"));
    EXPECT_FALSE(readDataPlan(store).plan.has_value());
    EXPECT_TRUE(readDataPlan(store).problem.isEmpty());

    // A plan with nothing allowed is stored as no plan, never as "0 MB".
    store.writeBatch(kApp, dataPlanWrites(DataPlan{0, 1, 80, AtLimit::Warn}));
    EXPECT_EQ(store.read(kApp, D, QStringLiteral("allowance"), QStringLiteral("<absent>")), QString());
}
