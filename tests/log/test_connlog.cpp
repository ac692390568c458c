// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fakes/memorystore.h"
#include "log/connlog.h"
#include "storage/settingsstore.h"

using namespace korrin;

namespace {

// Each test gets a fresh in-memory store with a connection log over it.
struct LogFixture : ::testing::Test {
    MemoryStore store;
    ConnectionLog log{store};

    QString key(const char* prefix, int n) const
    {
        // Reads the key "<prefix> <n>" and returns "<absent>" when it was never written, so a
        // missing key can be told apart from an empty or "-" value.
        return store.read(kApp, QStringLiteral("Logging"), QString::fromLatin1(prefix) + u' ' + QString::number(n),
                          QStringLiteral("<absent>"));
    }
    // Seeds records 1..count as "dN", "tN" and " N"; the units carry a leading space, matching how
    // writelog formats non-negative units.
    void fill(int count)
    {
        for (int n = 1; n <= count; ++n) {
            store.write(kApp, QStringLiteral("logging"), QStringLiteral("dat %1").arg(n), QStringLiteral("d%1").arg(n));
            store.write(kApp, QStringLiteral("logging"), QStringLiteral("tim %1").arg(n), QStringLiteral("t%1").arg(n));
            store.write(kApp, QStringLiteral("logging"), QStringLiteral("uni %1").arg(n), QStringLiteral(" %1").arg(n));
        }
    }
};

} // namespace

// On an empty store a write fills only index 1, leaving exactly three keys.
TEST_F(LogFixture, FirstRecordOnEmptyStore)
{
    log.writelog(2, QStringLiteral("10:00:00"), QStringLiteral("12-16-2026"));
    EXPECT_EQ(key("dat", 1), QStringLiteral("12-16-2026"));
    EXPECT_EQ(key("tim", 1), QStringLiteral("10:00:00"));
    EXPECT_EQ(key("uni", 1), QStringLiteral(" 2"));
    EXPECT_EQ(key("dat", 2), QStringLiteral("<absent>"));
    EXPECT_EQ(store.keyCount(), 3);
    const QList<LogRecord> read = log.readlog();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0], (LogRecord{QStringLiteral("12-16-2026"), QStringLiteral("10:00:00"), QStringLiteral(" 2")}));
}

// Non-negative units get a leading space and negative ones keep their minus sign. Each write lands
// at index 1, so only that key is checked.
TEST_F(LogFixture, UnitsTexts)
{
    const struct {
        qint16 units;
        const char* text;
    } cases[] = {{0, " 0"}, {12, " 12"}, {-3, "-3"}, {32767, " 32767"}};
    for (const auto& c : cases) {
        log.writelog(c.units, QStringLiteral("t"), QStringLiteral("d"));
        EXPECT_EQ(key("uni", 1), QString::fromLatin1(c.text));
    }
}

// With 30 records stored, a write moves each one down by one, all in a single store batch, so d30
// ends up at index 31. readlog stops after 30 records and leaves out d30, while the written signal
// carries all 31.
TEST_F(LogFixture, ThirtyStoredShiftsTo31InOneBatchAndReadsThirty)
{
    fill(30);
    const int before = store.batches();
    QSignalSpy spy(&log, &ConnectionLog::written);
    log.writelog(5, QStringLiteral("new-t"), QStringLiteral("new-d"));
    EXPECT_EQ(store.batches(), before + 1);
    EXPECT_EQ(key("dat", 1), QStringLiteral("new-d"));
    EXPECT_EQ(key("dat", 2), QStringLiteral("d1"));
    EXPECT_EQ(key("dat", 31), QStringLiteral("d30"));
    EXPECT_EQ(key("uni", 31), QStringLiteral(" 30"));
    const QList<LogRecord> read = log.readlog();
    ASSERT_EQ(read.size(), 30);
    EXPECT_EQ(read.last().date, QStringLiteral("d29"));
    // The viewer receives the list as written: 31 records.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QList<LogRecord>>().size(), 31);
}

// clearlog sets tim 1..30 to "-" in one batch. After one write, index 2 still holds a marker, so
// only one record reads back.
TEST_F(LogFixture, ClearThenWrite)
{
    fill(5);
    const int before = store.batches();
    log.clearlog();
    EXPECT_EQ(store.batches(), before + 1);
    EXPECT_TRUE(log.readlog().isEmpty());
    for (int n = 1; n <= 30; ++n)
        EXPECT_EQ(key("tim", n), QStringLiteral("-")) << n;
    log.writelog(1, QStringLiteral("t"), QStringLiteral("d"));
    EXPECT_EQ(log.readlog().size(), 1);
    EXPECT_EQ(key("dat", 2), QStringLiteral("-"));
}

// A "-" date hides every record from its index onward from readlog, yet after the next write all
// 30 read again.
TEST_F(LogFixture, MarkerHidesTheRestUntilTheNextWrite)
{
    fill(30);
    store.write(kApp, QStringLiteral("logging"), QStringLiteral("dat 1"), QStringLiteral("-"));
    EXPECT_TRUE(log.readlog().isEmpty());
    log.writelog(1, QStringLiteral("t"), QStringLiteral("d"));
    EXPECT_EQ(log.readlog().size(), 30);

    // A marker in the middle ends the log there; the next write overwrites it.
    store.write(kApp, QStringLiteral("logging"), QStringLiteral("dat 4"), QStringLiteral("-"));
    EXPECT_EQ(log.readlog().size(), 3);
    log.writelog(1, QStringLiteral("t2"), QStringLiteral("d2"));
    EXPECT_EQ(log.readlog().size(), 30);
}

// An empty date with no time or units reads as one record with "-" for both missing fields. The
// next write shifts those "-" values to index 2, where the date stays empty.
TEST_F(LogFixture, MissingTimeOrUnitsReadAndWriteBackAsMarker)
{
    store.write(kApp, QStringLiteral("logging"), QStringLiteral("dat 1"), QString());
    const QList<LogRecord> read = log.readlog();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0], (LogRecord{QString(), QStringLiteral("-"), QStringLiteral("-")}));
    log.writelog(1, QStringLiteral("t"), QStringLiteral("d"));
    EXPECT_EQ(key("tim", 2), QStringLiteral("-"));
    EXPECT_EQ(key("dat", 2), QString());
}
