// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include "fakes/memorystore.h"
#include "rules/booking.h"
#include "rules/settingskeys.h"
#include "platform/textrules.h"
#include "storage/filestore.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace korrin;

namespace {

const QString kToday = QStringLiteral("12-16-2026");

// Puts a key's text into the store; nullptr leaves it absent.
void put(MemoryStore& store, const keys::Key& key, const char* text)
{
    if (text)
        store.writeBatch(kApp, {keys::writeOf(key, QString::fromUtf8(text))});
}

} // namespace

TEST(Booking, DailyLimit)
{
    const struct {
        const char* unitlimit;
        const char* total;
        bool reached;
    } cases[] = {
        {nullptr, " 500", false}, // no limit when absent
        {"-", " 500", false},
        {"10", " 9", false}, // 9 + 1 is not more than 10
        {"10", " 10", true},
        {"10", nullptr, false},
        {"1", nullptr, false},
        {"1", " 1", true},
        {"0", nullptr, true}, // a limit of 0 refuses every connection
        {"", nullptr, true},
        {"abc", nullptr, true},
        {" -", nullptr, true}, // only "-" itself means no limit
        {"- ", nullptr, true},
        {"--", nullptr, true},
        {"10 units", " 9", false},
        {"10.5", " 9.5", false},
        {"10", "9.5", true},
        {"10", "abc", false}, // a total without a number counts as none
        {"-5", nullptr, true},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        put(store, keys::unitlimit, c.unitlimit);
        put(store, keys::conect, c.total);
        EXPECT_EQ(dailyLimitReached(store), c.reached)
            << "limit " << (c.unitlimit ? c.unitlimit : "(absent)") << ", total " << (c.total ? c.total : "(absent)");
    }
}

TEST(Booking, DailyLimitIgnoresTheTotalsDate)
{
    // The stored total is tested as it stands; only loading the settings or
    // a disconnection brings it to today.
    MemoryStore store;
    put(store, keys::unitlimit, "10");
    put(store, keys::dat, "12-15-2026");
    put(store, keys::conect, " 10");
    EXPECT_TRUE(dailyLimitReached(store));
}

TEST(Booking, OnlyReducedRate)
{
    const struct {
        const char* onlyred;
        const char* inForce;
        const char* reduced;
        bool refused;
    } cases[] = {
        {nullptr, "3", "15", false},
        {"1", "3", "15", true},
        {"1", "15", "15", false},
        {" 1", "3", "15", true},   // flag with a blank
        {"1.0", "3", "15", true},
        {"1x", "3", "15", true},
        {"2", "3", "15", false},   // a greyed box does not restrict
        {"1.5", "3", "15", false},
        {"-1", "3", "15", false},
        {"0", "3", "15", false},
        {"", "3", "15", false},
        {"1", "15", "15.0", true}, // the unit lengths compare as text
        {"1", "15", " 15", true},
        {"1", "", "", false},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        put(store, keys::onlyred, c.onlyred);
        EXPECT_EQ(outsideReducedRate(store, QString::fromUtf8(c.inForce), QString::fromUtf8(c.reduced)), c.refused)
            << "onlyred " << (c.onlyred ? c.onlyred : "(absent)") << ", \"" << c.inForce << "\" against \""
            << c.reduced << '"';
    }
}

TEST(Booking, DayTotalRollsOverOnANewDate)
{
    const struct {
        const char* dat;
        const char* total;
        double units;
        double after;
    } cases[] = {
        {"12-16-2026", " 4", 3, 7},
        {"12-15-2026", " 12", 3, 3}, // yesterday's total counts as none
        {nullptr, " 4", 3, 7},       // no date: taken as today's
        {"12-16-2026", nullptr, 5, 5},
        {"12-16-2026 ", " 4", 3, 3}, // dates compare as text
        {"12-16-26", " 4", 3, 3},
        {"12-16-2026", "abc", 2, 2},
        {"12-16-2026", "2.5", 1, 3.5},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        put(store, keys::dat, c.dat);
        put(store, keys::conect, c.total);
        EXPECT_DOUBLE_EQ(dayTotalAfter(store, kToday, c.units), c.after)
            << (c.dat ? c.dat : "(absent)") << " " << (c.total ? c.total : "(absent)");
    }
}

TEST(Booking, SavedTotalIsReadBackForItsDayOnly)
{
    MemoryStore store;
    put(store, keys::dat, "12-15-2026");
    put(store, keys::conect, " 12");
    store.writeBatch(kApp, dayTotalWrites(kToday, QStringLiteral(" 7")));
    EXPECT_DOUBLE_EQ(dayTotalAfter(store, kToday, 2), 9);
    EXPECT_DOUBLE_EQ(dayTotalAfter(store, QStringLiteral("12-17-2026"), 2), 2);
}

TEST(Booking, PlannedSeconds)
{
    const struct {
        int units;
        const char* unitMinutes;
        qint64 seconds;
    } cases[] = {
        {1, "3", 180},
        {20, "3", 3600},
        {4, "15", 3600},
        {60, "15", 54000},  // more than 16-bit parts could hold
        {1, "0.5", 30},
        {3, "2.5", 450},
        {1, "", 0},
        {5, "abc", 0},
        {2, "18:00", 2160}, // its leading number
        {60, "99999999999999999999", 1000000000000}, // held, not overflowed
        {1, "-99999999999999999999", -1000000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plannedSeconds(c.units, QString::fromUtf8(c.unitMinutes)), c.seconds)
            << c.units << " x \"" << c.unitMinutes << '"';
}

TEST(Booking, WarningMoment)
{
    const struct {
        const char* name;
        qint64 remaining;
        qint64 lastRemaining; // -1: the first tick of a planned end
        const char* warn;
        bool due;
    } cases[] = {
        {"reached", 45, 46, "45", true},
        {"firstTickAtTheWarningTime", 45, -1, "45", true},
        {"lateTickSkippedPastIt", 44, 46, "45", true},
        {"lateTickTwoSeconds", 43, 46, "45", true},
        {"alreadyWarnedLastTick", 44, 45, "45", false},
        {"stillAbove", 46, 47, "45", false},
        {"belowOnTheFirstTick", 44, -1, "45", false},
        {"longestShown", 59, 60, "59", true},
        {"sixtyNeverShows", 60, 61, "60", false},
        {"sixtyLateNeverShows", 59, 61, "60", false},
        {"oneSecond", 1, 2, "1", true},
        {"offIsEmpty", 0, 1, "", false},
        {"zero", 0, 1, "0", false},
        {"negative", 0, 1, "-5", false},
        {"atHangUp", 20, 21, "20", true},
        {"fractionCutDown", 45, 46, "45.9", true},
        {"leadingBlank", 45, 46, " 45", true},
        {"absurd", 59, 60, "99999999999999999999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(warningDue(c.remaining, c.lastRemaining, QString::fromUtf8(c.warn)), c.due) << c.name;
}

TEST(Booking, HangsUpAtTwentySecondsLeft)
{
    const struct {
        qint64 remaining;
        bool due;
    } cases[] = {{22, false}, {21, false}, {20, true}, {1, true}, {0, true}, {3600, false}};
    for (const auto& c : cases)
        EXPECT_EQ(hangUpDue(c.remaining), c.due) << c.remaining;
}

TEST(Booking, BookingRollsTheDayOverAndReturnsTheTotal)
{
    MemoryStore store;
    store.writeBatch(kApp, dayTotalWrites(QStringLiteral("12-15-2026"), QStringLiteral(" 7")));
    EXPECT_DOUBLE_EQ(bookDayTotal(store, kToday, 2), 2);
    EXPECT_DOUBLE_EQ(bookDayTotal(store, kToday, 3), 5);
    EXPECT_EQ(keys::read(store, keys::dat), kToday);
    EXPECT_DOUBLE_EQ(leadingNumber(keys::read(store, keys::conect)), 5);
    store.failWrites(true);
    EXPECT_THROW(bookDayTotal(store, kToday, 1), StoreError);
}

// Two copies of korrin end their connections while the first one's save is
// still on its way to the disk: both units are in the day's total.
TEST(Booking, TwoProgramsBookingAtOnceAreBothCounted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    FileSettingsStore(base).writeBatch(kApp, dayTotalWrites(kToday, QStringLiteral(" 3")));
    const QString saving = base + QStringLiteral("/first-is-saving");

    // Both are forked before anyone holds the lock: a child forked later would share it.
    const pid_t first = test::spawnChild([&] {
        FileSettingsStore store(base);
        store.setBackgroundCommit(true);
        // A slow disk: the batch waits under the lock, not yet in place.
        store.setBeforeCommit([&] {
            QFile(saving).open(QIODevice::WriteOnly);
            QThread::msleep(800);
        });
        const double booked = bookDayTotal(store, kToday, 1);
        store.flush();
        return store.replaces() == 1 && booked >= 4 ? 0 : 1;
    });
    const pid_t second = test::spawnChild([&] {
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(saving)) {
            if (deadline.hasExpired())
                return 5;
            QThread::msleep(2);
        }
        FileSettingsStore store(base);
        store.setBackgroundCommit(true);
        const double booked = bookDayTotal(store, kToday, 1);
        store.flush();
        return store.replaces() == 1 && booked >= 4 ? 0 : 1;
    });
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(test::childExitCode(first), 0);
    EXPECT_EQ(test::childExitCode(second), 0);

    FileSettingsStore store(base);
    EXPECT_EQ(keys::read(store, keys::dat), kToday);
    EXPECT_DOUBLE_EQ(leadingNumber(keys::read(store, keys::conect)), 5);
}
