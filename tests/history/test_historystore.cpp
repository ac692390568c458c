// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history file: schema and migration, the rows a disconnection writes,
// the one-time import of the log, and what happens to a damaged file.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "history/historyrules.h"
#include "history/sqlitehistorystore.h"
#include "testsupport.h"

namespace korrin {
namespace {

// Raw SQL on a file, beside the store, for what the store does not show.
struct RawDb {
    // Each instance registers its own QSQLITE connection under a distinct name from the static
    // counter, so several can exist at once beside the store's own. A failed open is not reported;
    // later queries then return nothing.
    explicit RawDb(const QString& path) : name(QStringLiteral("raw-%1").arg(++counter))
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    // Removes the named connection. No QSqlDatabase copy outlives the member functions, so nothing
    // still refers to it.
    ~RawDb() { QSqlDatabase::removeDatabase(name); }
    // Returns column 0 of the first row, or an invalid QVariant if the query fails or returns no
    // rows. Callers cannot tell those two cases apart.
    QVariant value(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    // Runs one statement and reports only whether it succeeded. Rows from a SELECT are ignored.
    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        return q.exec(sql);
    }
    // Closes the connection while the object still lives. It is used once the raw SQL is written,
    // before a store opens the same file.
    void close() { QSqlDatabase::database(name).close(); }
    QString name;
    static inline int counter = 0;
};

// The default offset is 3600 seconds (+01:00). Passing 0 or 7200 puts the same wall time at
// another instant.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0, int offset = 3600)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offset);
}

// A complete ended connection with every text and number field set. Its cost is 5 units at 10
// each, 50 Pence. Tests compare read-back rows against a fresh call, so it must build the same
// record every time.
HistoryRecord booked()
{
    HistoryRecord r;
    r.start = at(2026, 12, 16, 12, 0);
    r.end = at(2026, 12, 16, 12, 9, 40);
    r.plannedEnd = at(2026, 12, 16, 12, 15);
    r.units = 5;
    r.unitMinutes = 3;
    r.tariff = QStringLiteral("standard");
    r.chargePerUnit = 10;
    r.cost = 50;
    r.currency = QStringLiteral("Pence");
    r.dialer = QStringLiteral("pppd");
    r.entry = QStringLiteral("MyConnection");
    r.outcome = QStringLiteral("up");
    return r;
}

// Every test gets a new temporary folder. The store's path lies in a subfolder that does not exist
// yet, so opening it also creates that folder.
class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The subfolder "kandrel" is what the permission and blocking tests inspect or block.
    QString path() const { return dir.filePath(QStringLiteral("kandrel/history.sqlite")); }
};

// A history-only window beside the full program: rows the other adds are
// announced, without polling, and a store's own rows only once.
TEST_F(HistoryStoreTest, RowsAnotherProgramAddsAreAnnounced)
{
    // Two stores on one file stand in for two programs. Neither is ever told about the other by a
    // call.
    SqliteHistoryStore mine(path());
    SqliteHistoryStore other(path());
    ASSERT_TRUE(mine.isOpen());
    ASSERT_TRUE(other.isOpen());
    QSignalSpy mineSpy(&mine, &HistoryStore::rowsAdded);
    QSignalSpy otherSpy(&other, &HistoryStore::rowsAdded);

    // The writing store's own signal arrives during add, which is why its count can be checked
    // without waiting.
    ASSERT_TRUE(other.add(booked()));
    EXPECT_EQ(otherSpy.count(), 1);
    // wait() runs the event loop, so the other store must notice the new row through the event
    // loop within five seconds.
    ASSERT_TRUE(mineSpy.wait(5000)) << "the other program's row was not announced";
    EXPECT_EQ(mine.all().size(), 1);

    // The extra 300 ms give a late duplicate signal time to arrive, so the counts below would
    // catch it.
    QTest::qWait(300);
    EXPECT_EQ(mineSpy.count(), 1);
    EXPECT_EQ(otherSpy.count(), 1) << "a store's own row is announced once";
}

TEST_F(HistoryStoreTest, NewFileIsWalAtTheCurrentVersionInAPrivateFolder)
{
    {
        // The inner block destroys the store before RawDb opens the file, so the checks read what
        // the store left behind.
        SqliteHistoryStore store(path());
        ASSERT_TRUE(store.isOpen());
        EXPECT_TRUE(store.takeNotice().isEmpty());
        EXPECT_TRUE(store.months().isEmpty());
    }
    RawDb raw(path());
    // A new file is stamped with the current schema version, so a later open needs no migration.
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteHistoryStore::kSchemaVersion);
    // WAL is a property of the file, so a raw connection opened afterwards still reports it.
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // In Qt's permission flags, 0x0077 is the group and other bits. Neither the file nor its
    // folder may grant anything to them.
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x0077, 0) << "readable by others";
    EXPECT_EQ(QFileInfo(QFileInfo(path()).path()).permissions() & 0x0077, 0);
}

TEST_F(HistoryStoreTest, VersionOneFileIsMigratedKeepingItsRows)
{
    // RawDb does not create folders, so the subfolder must exist before SQLite can create the
    // file.
    QDir().mkpath(QFileInfo(path()).path());
    {
        // A file as the first version wrote it: no link columns yet.
        RawDb raw(path());
        // These statements build the version-1 schema and one row by hand, with the log import
        // already marked in meta.
        for (const char* s : {
                 "CREATE TABLE connections (id INTEGER PRIMARY KEY, start_local TEXT, start_offset INTEGER,"
                 " end_local TEXT NOT NULL, end_offset INTEGER NOT NULL, planned_end_local TEXT,"
                 " planned_end_offset INTEGER, units INTEGER NOT NULL, unit_minutes REAL, tariff TEXT,"
                 " charge_per_unit REAL, cost REAL, currency TEXT, dialer TEXT, entry TEXT,"
                 " imported INTEGER NOT NULL DEFAULT 0)",
                 "CREATE INDEX connections_end ON connections (end_local)",
                 "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
                 "INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, cost, currency,"
                 " dialer, entry) VALUES ('2025-03-01T10:00:00', 0, '2025-03-01T10:30:00', 0, 10, 100, 'Pence',"
                 " 'pppd', 'Old')",
                 "INSERT INTO meta VALUES ('log_imported', 'then')",
                 "PRAGMA user_version=1"})
            ASSERT_TRUE(raw.exec(QString::fromLatin1(s))) << s;
        // Closed before the store opens the file and migrates it.
        raw.close();
    }
    // Opening the version-1 file must migrate it in place, without a notice, keeping the row.
    SqliteHistoryStore store(path());
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.takeNotice().isEmpty());
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].entry, QStringLiteral("Old"));
    EXPECT_EQ(rows[0].units, 10);
    // The row was stored with offset 0, so it reads back as 10:30 at UTC.
    EXPECT_EQ(rows[0].end, QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::UTC));
    // Columns that version 1 did not have come back empty or unset for old rows.
    EXPECT_TRUE(rows[0].outcome.isEmpty());
    EXPECT_FALSE(rows[0].bytesReceived.has_value());
    // Its import mark went along: the log is not taken in a second time.
    EXPECT_FALSE(store.importLog({{QStringLiteral("12-16-2026"), QStringLiteral("12:00:00"), QStringLiteral(" 3")}}));
    // The new columns take rows.
    HistoryRecord r = booked();
    r.bytesReceived = 123456;
    // Proves that the migrated table accepts a value in bytes_received.
    ASSERT_TRUE(store.add(r));
    EXPECT_EQ(store.all().last().bytesReceived, 123456);
    RawDb raw(path());
    // The migration stamps the current version, so the next open does not migrate again.
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteHistoryStore::kSchemaVersion);
}

// A version above the one this build knows must stay untouched. The store does not open it,
// refuses add, and neither deletes the file nor moves it aside; only a notice says why.
TEST_F(HistoryStoreTest, NewerFileIsLeftAloneAndNotWritten)
{
    QDir().mkpath(QFileInfo(path()).path());
    {
        RawDb raw(path());
        ASSERT_TRUE(raw.exec(QStringLiteral("PRAGMA user_version=99")));
        raw.close();
    }
    SqliteHistoryStore store(path());
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.takeNotice().contains(QStringLiteral("newer version")));
    EXPECT_FALSE(store.add(booked()));
    EXPECT_TRUE(QFileInfo::exists(path()));
    EXPECT_TRUE(store.movedAsideTo().isEmpty());
}

// The rows that the ends of a connection make, read back field for field.
TEST_F(HistoryStoreTest, RowsOfABookedAFailedAndADroppedConnectionReadBackWhole)
{
    // A dial that never connected: 0 units, a known cost of 0, and a reason.
    HistoryRecord failed;
    failed.start = at(2026, 12, 16, 13, 0);
    failed.end = at(2026, 12, 16, 13, 0, 25);
    failed.units = 0;
    failed.cost = 0;
    failed.dialer = QStringLiteral("pppd");
    // The entry goes through historyEntryName, so what is stored is the masked "…7890", never the
    // whole number.
    failed.entry = historyEntryName(QString(), QStringLiteral("0123 456-7890"), true);
    failed.outcome = QStringLiteral("failed");
    failed.reason = QStringLiteral("No dial tone");

    // The dropped row uses +02:00 and more than 2^32 received bytes, checking that neither the
    // offset nor the byte count is narrowed on storage.
    HistoryRecord dropped = booked();
    dropped.start = at(2026, 12, 17, 20, 0, 0, 7200);
    dropped.end = at(2026, 12, 17, 20, 4, 0, 7200);
    dropped.tariff = QStringLiteral("reduced");
    dropped.unitMinutes = 15;
    dropped.outcome = QStringLiteral("dropped");
    dropped.reason = QStringLiteral("Carrier lost");
    dropped.bytesReceived = 5'000'000'000LL;
    dropped.bytesSent = 0;

    SqliteHistoryStore store(path());
    // add must succeed for each row, in this order, because rows are compared by position below.
    for (const HistoryRecord& r : {booked(), failed, dropped})
        ASSERT_TRUE(store.add(r));
    QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 3);
    // The store assigns ids. The records built here have id 0, so the ids are cleared before
    // comparing whole records.
    for (HistoryRecord& r : rows)
        r.id = 0;
    EXPECT_EQ(rows[0], booked());
    EXPECT_EQ(rows[1], failed);
    EXPECT_EQ(rows[1].entry, QStringLiteral("…7890"));
    EXPECT_EQ(rows[2], dropped);
    // The offset in force is kept, not only the instant.
    EXPECT_EQ(rows[2].end.offsetFromUtc(), 7200);
    EXPECT_EQ(rows[2].end.time(), QTime(20, 4));
}

TEST_F(HistoryStoreTest, MonthsNewestFirstAndAMonthHoldsOnlyItsOwnRows)
{
    SqliteHistoryStore store(path());
    // Five ends around the month and year boundaries, each with a start ten minutes earlier. The
    // 2025 row is added last, to show that months() sorts rather than keeping insertion order.
    for (const QDateTime& end : {at(2026, 11, 30, 23, 59, 59), at(2026, 12, 1, 0, 0), at(2026, 12, 31, 23, 0),
                                 at(2027, 1, 1, 0, 10), at(2025, 12, 5, 8, 0)}) {
        HistoryRecord r = booked();
        r.start = end.addSecs(-600);
        r.end = end;
        ASSERT_TRUE(store.add(r));
    }
    // One entry per month holding a row, newest first. 30 November 23:59:59 and 1 December 00:00
    // fall in different months.
    EXPECT_EQ(store.months(), (QStringList{QStringLiteral("2027-01"), QStringLiteral("2026-12"),
                                           QStringLiteral("2026-11"), QStringLiteral("2025-12")}));
    const QList<HistoryRecord> dec = store.month(QStringLiteral("2026-12"));
    ASSERT_EQ(dec.size(), 2);
    // Within a month, rows come back by end, oldest first.
    EXPECT_EQ(dec[0].end, at(2026, 12, 1, 0, 0));
    EXPECT_EQ(dec[1].end, at(2026, 12, 31, 23, 0));
    // A month that does not exist gives no rows rather than an error.
    EXPECT_TRUE(store.month(QStringLiteral("2026-13")).isEmpty());
}

TEST_F(HistoryStoreTest, LogIsImportedOnceMarkedAsImported)
{
    QList<LogRecord> log;
    // Newest first, as the log reads; 30 of them across two months.
    for (int i = 0; i < 30; ++i) {
        // Row i ends at 10:00 on 16 December minus i days, plus i seconds, and has i + 1 units.
        // For i = 29 that is 17 November at 10:00:29 with 30 units.
        const QDateTime t = QDateTime(QDate(2026, 12, 16), QTime(10, 0)).addSecs(-i * 86400 + i);
        // The dates are written as MM-dd-yyyy and the times as HH:mm:ss, and the units carry a
        // leading space. The import must read them in that form.
        log.append({t.toString(QStringLiteral("MM-dd-yyyy")), t.toString(QStringLiteral("HH:mm:ss")),
                    u' ' + QString::number(i + 1)});
    }
    SqliteHistoryStore store(path());
    // The first import returns true and marks the file. The second returns false and adds nothing.
    ASSERT_TRUE(store.importLog(log));
    EXPECT_FALSE(store.importLog(log));
    // Although the log lists rows newest first, all() returns them oldest first, so row 0 is the
    // one with 30 units.
    QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 30);
    // Oldest first; every field the log had, and nothing it did not.
    EXPECT_EQ(rows.first().units, 30);
    EXPECT_EQ(rows.first().end.date(), QDate(2026, 11, 17));
    EXPECT_EQ(rows.last().units, 1);
    EXPECT_EQ(rows.last().end.time(), QTime(10, 0));
    // An imported row keeps only what the log had: the end and the units, with no start and no
    // cost.
    for (const HistoryRecord& r : rows) {
        EXPECT_TRUE(r.imported);
        EXPECT_FALSE(r.start.isValid());
        EXPECT_FALSE(r.cost.has_value());
    }
    EXPECT_EQ(store.months(), (QStringList{QStringLiteral("2026-12"), QStringLiteral("2026-11")}));

    // Another start of the program: still once.
    SqliteHistoryStore again(path());
    EXPECT_FALSE(again.importLog(log));
    EXPECT_EQ(again.all().size(), 30);
}

TEST_F(HistoryStoreTest, LogRecordsThatAreNotDatesAreLeftOut)
{
    SqliteHistoryStore store(path());
    // A time of "-" and an empty date make rows that are dropped. Units of "-" still give a row,
    // with 0 units, so exactly one row survives.
    ASSERT_TRUE(store.importLog({{QStringLiteral("12-16-2026"), QStringLiteral("-"), QStringLiteral(" 2")},
                                 {QString(), QStringLiteral("10:00:00"), QStringLiteral(" 2")},
                                 {QStringLiteral("12-15-2026"), QStringLiteral("23:59:59"), QStringLiteral("-")}}));
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].units, 0);
}

// A file that is not a database, or whose pages are damaged, is kept aside
// with its log, a new history starts, and the user is told once.
TEST_F(HistoryStoreTest, DamagedFileIsKeptAsideAndANewOneStarted)
{
    // Each case damages the file at a path in its own way before a store opens it.
    struct Case {
        const char* what;
        std::function<void(const QString&)> damage;
    };
    // The first case is 8 KiB of text that is not a database. The second overwrites three
    // 4096-byte blocks, starting 100 bytes into the second block, of a store holding 80 rows. The
    // third puts a folder where the file should be.
    const Case cases[] = {
        {"not a database",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         }},
        {"pages overwritten",
         [](const QString& p) {
             {
                 // The store is closed at the end of this block, before its file is overwritten.
                 SqliteHistoryStore s(p);
                 for (int i = 0; i < 80; ++i)
                     ASSERT_TRUE(s.add(booked()));
             }
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(4096 + 100);
             f.write(QByteArray(4096 * 3, '\xA5'));
         }},
        {"empty name is a folder",
         [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        const QString p = d.filePath(QStringLiteral("kandrel/history.sqlite"));
        QDir().mkpath(QFileInfo(p).path());
        c.damage(p);
        // A copy of the damaged bytes, taken while the path is still a file. A folder gives an
        // empty array, which skips the byte comparison later.
        const QByteArray before = QFileInfo(p).isFile() ? [&] { QFile f(p); f.open(QIODevice::ReadOnly); return f.readAll(); }() : QByteArray();

        SqliteHistoryStore store(p);
        // Damage inside shows at the first read that meets it. Nothing of
        // these can be read back (the table's root page is overwritten);
        // what can is carried over, see test_historyoddfiles.cpp.
        EXPECT_TRUE(store.all().isEmpty());
        // After the damage is met, the store has started a new file and reports itself open.
        ASSERT_TRUE(store.isOpen());
        const QString aside = store.movedAsideTo();
        ASSERT_FALSE(aside.isEmpty());
        // The damaged file keeps its name with ".damaged-" and more appended, in the same folder.
        EXPECT_TRUE(aside.startsWith(p + QStringLiteral(".damaged-")));
        EXPECT_TRUE(QFileInfo::exists(aside));
        if (!before.isEmpty()) {
            QFile f(aside);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Moving it aside must not change a byte, so the damaged file is kept exactly as
            // found.
            EXPECT_EQ(f.readAll(), before) << "the damaged file changed";
        }
        // The notice names where the damaged file went. takeNotice hands it out once and returns
        // empty after that.
        const QString notice = store.takeNotice();
        EXPECT_TRUE(notice.contains(aside));
        EXPECT_TRUE(store.takeNotice().isEmpty()) << "told twice";
        // The new file takes rows at once.
        EXPECT_TRUE(store.add(booked()));
        EXPECT_EQ(store.all().size(), 1);
    }
}

TEST_F(HistoryStoreTest, FolderThatCannotBeMadeGivesOneNoticeAndNoRows)
{
    // Where the folder should be stands a file: nothing can be created there.
    QFile blocker(dir.filePath(QStringLiteral("kandrel")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The store stays closed. Every later call must fail or return nothing rather than write
    // anywhere else.
    SqliteHistoryStore store(path());
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.takeNotice().contains(QStringLiteral("cannot be opened")));
    EXPECT_FALSE(store.add(booked()));
    EXPECT_TRUE(store.takeNotice().isEmpty()) << "told twice";
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_TRUE(store.months().isEmpty());
    // importLog also refuses, so the log is not marked as imported in a file that does not exist.
    EXPECT_FALSE(store.importLog({{QStringLiteral("12-16-2026"), QStringLiteral("12:00:00"), QStringLiteral(" 3")}}));
    // The file in the folder's place is left as it was, not moved aside or removed.
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

// The folder also holds the key that seals the dial password. One that is
// not this user's, or a link to one, is not used at all: nothing is opened,
// made or moved in it, and the user is told once.
TEST_F(HistoryStoreTest, FolderOfAnotherUserIsNotUsed)
{
    // Giving a folder to another user needs chown, so the test is skipped for anyone but root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    // The uid that the folder and file are given.
    constexpr uid_t kOtherUser = 65534;
    const struct {
        const char* what;
        bool link;         // the data folder is a link to theirs
        QByteArray inside; // a history.sqlite already there, when not empty
    } cases[] = {
        {"their folder, empty", false, {}},
        {"their folder, with a file that is not a history", false, QByteArray(5000, '#')},
        {"a link to their folder", true, {}},
        {"a link to their folder, with a file that is not a history", true, QByteArray(5000, '#')},
    };
    // Each case gets a fresh temporary folder, so one case's changes cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        const QString theirs = d.filePath(QStringLiteral("theirs"));
        ASSERT_TRUE(QDir().mkpath(theirs));
        if (!c.inside.isEmpty()) {
            QFile f(theirs + QStringLiteral("/history.sqlite"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.inside);
            f.close();
            // A file placed there is also given to the other user, so the store meets a file that
            // is not this user's.
            ASSERT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), kOtherUser, kOtherUser), 0);
        }
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherUser, kOtherUser), 0);
        // 0777 leaves the folder open to everyone, so the check below can see whether the store
        // narrowed it.
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
        // In the link cases, the store is pointed at "kandrel", a symbolic link to the other
        // user's folder. Its path does not reveal the owner.
        const QString folder = c.link ? d.filePath(QStringLiteral("kandrel")) : theirs;
        if (c.link) {
            ASSERT_TRUE(QFile::link(theirs, folder));
        }
        // The folder's listing, hidden entries included, before the store runs. No file may be
        // added, removed or renamed in it.
        const QStringList before = QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        SqliteHistoryStore store(folder + QStringLiteral("/history.sqlite"));
        EXPECT_FALSE(store.isOpen());
        const QString notice = store.takeNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("belongs to another user"))) << notice.toStdString();
        EXPECT_FALSE(store.add(booked()));
        EXPECT_TRUE(store.takeNotice().isEmpty()) << "told twice";
        // The listing must match exactly, so even a journal or lock file left by an open attempt
        // would fail the test.
        EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // The WriteOther bit still set shows the folder's mode was not changed, even though it is
        // open to everyone.
        EXPECT_EQ(QFileInfo(theirs).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther)
            << "another user's folder is not ours to change";
        if (!c.inside.isEmpty()) {
            QFile f(theirs + QStringLiteral("/history.sqlite"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // A file already there is neither rewritten nor moved aside as damaged.
            EXPECT_EQ(f.readAll(), c.inside);
        }
    }
}

// A folder of this user that others may enter is narrowed before use.
TEST_F(HistoryStoreTest, OwnLooseFolderIsMadePrivate)
{
    // The folder is made by hand and opened to group and others, 0755, before the store sees it.
    const QString folder = QFileInfo(path()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    SqliteHistoryStore store(path());
    EXPECT_TRUE(store.isOpen());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // 07777 keeps all the permission bits, setuid, setgid and sticky included. Only the owner's
    // rwx may remain after opening.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// kill -9 at any moment while rows are written: every row whose add had
// returned is there afterwards, in order, and the file is whole.
TEST_F(HistoryStoreTest, KillNineLosesNothingCommitted)
{
    // A fixed seed repeats the same kill timings on every run.
    std::mt19937 rng(1234);
    // The highest row number the writer confirmed after its add returned. It carries over, so each
    // round continues numbering where the file left off.
    qint64 acked = 0;
    for (int kill = 0; kill < 5; ++kill) {
        // The writer sends each row number on this pipe only after add returns true, so every
        // number read belongs to a committed row.
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        // The writer starts at from + 1, so units always equal a row's position, counting from 1,
        // across all rounds.
        const qint64 from = acked;
        // The child opens its own store and adds rows without end, until it is killed. A return of
        // 5 or 6 means add or the pipe write failed.
        const pid_t writer = test::spawnChild([&] {
            ::close(acks[0]);
            SqliteHistoryStore own(path());
            // The loop has no condition. The only way out is SIGKILL or a failure return.
            for (qint64 n = from + 1;; ++n) {
                HistoryRecord r = booked();
                r.units = int(n);
                // A failed add ends the child before it sends that number, so no unsaved row is
                // ever acknowledged.
                if (!own.add(r))
                    return 5;
                // A short write on the pipe also ends the child, with its own exit code.
                if (::write(acks[1], &n, sizeof n) != ssize_t(sizeof n))
                    return 6;
            }
        });
        // spawnChild must have started the writer before anything is read from the pipe.
        ASSERT_GT(writer, 0);
        ::close(acks[1]);
        // The writer is let through 1 to 20 acknowledged rows before the kill, varying how full
        // the file is.
        const int wait = 1 + int(rng() % 20);
        for (int i = 0; i < wait; ++i) {
            qint64 n = 0;
            // A failed read here means the writer stopped on its own, through a failure return.
            ASSERT_EQ(::read(acks[0], &n, sizeof n), ssize_t(sizeof n)) << "the writer stopped at kill " << kill;
            acked = n;
        }
        ::usleep(rng() % 3000);
        ::kill(writer, SIGKILL);
        // childExitCode gives -1 for a child ended by the signal, as opposed to one of its own
        // return codes.
        EXPECT_EQ(test::childExitCode(writer), -1);
        qint64 n = 0;
        // Collects numbers sent just before the kill. Since the parent closed its write end, read
        // returns 0 once the child is gone and the loop ends.
        while (::read(acks[0], &n, sizeof n) == ssize_t(sizeof n))
            acked = n;
        ::close(acks[0]);

        // The file written up to the kill must open as it is, not be treated as damaged.
        SqliteHistoryStore after(path());
        ASSERT_TRUE(after.isOpen()) << after.takeNotice().toStdString();
        EXPECT_TRUE(after.movedAsideTo().isEmpty());
        const QList<HistoryRecord> rows = after.all();
        // Rows may exceed acked, because an add can commit before its number is written to the
        // pipe. Fewer rows would mean an acknowledged row was lost.
        ASSERT_GE(rows.size(), acked) << "committed rows lost at kill " << kill;
        // Units must run 1, 2, 3… without a gap or repeat, so rows stayed in order across every
        // kill.
        for (int i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].units, i + 1);
        // The next round continues from what is actually in the file, not from what was
        // acknowledged.
        acked = rows.size();
    }
}

// A file as the second version wrote it: the running marks are added, and
// what was there reads back as before.
TEST_F(HistoryStoreTest, VersionTwoFileIsMigratedKeepingItsRows)
{
    // The version-2 schema has the outcome and byte columns but none of the running marks. The one
    // row ends as 'dropped'.
    QDir().mkpath(QFileInfo(path()).path());
    {
        RawDb raw(path());
        for (const char* s : {
                 "CREATE TABLE connections (id INTEGER PRIMARY KEY, start_local TEXT, start_offset INTEGER,"
                 " end_local TEXT NOT NULL, end_offset INTEGER NOT NULL, planned_end_local TEXT,"
                 " planned_end_offset INTEGER, units INTEGER NOT NULL, unit_minutes REAL, tariff TEXT,"
                 " charge_per_unit REAL, cost REAL, currency TEXT, dialer TEXT, entry TEXT,"
                 " imported INTEGER NOT NULL DEFAULT 0, outcome TEXT, reason TEXT, bytes_received INTEGER,"
                 " bytes_sent INTEGER)",
                 "CREATE INDEX connections_end ON connections (end_local)",
                 "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
                 "INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, cost, currency,"
                 " dialer, entry, outcome, reason, bytes_received, bytes_sent) VALUES ('2026-11-01T10:00:00', 0,"
                 " '2026-11-01T10:30:00', 0, 10, 100, 'Pence', 'pppd', 'Old', 'dropped', 'Carrier lost', 7000, 500)",
                 "PRAGMA user_version=2"})
            ASSERT_TRUE(raw.exec(QString::fromLatin1(s))) << s;
        raw.close();
    }
    SqliteHistoryStore store(path());
    ASSERT_TRUE(store.isOpen());
    // Migrating from version 2 is silent, like migrating from version 1.
    EXPECT_TRUE(store.takeNotice().isEmpty());
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].entry, QStringLiteral("Old"));
    EXPECT_EQ(rows[0].outcome, QStringLiteral("dropped"));
    EXPECT_EQ(rows[0].reason, QStringLiteral("Carrier lost"));
    EXPECT_EQ(rows[0].bytesReceived, 7000);
    // The old row's outcome is 'dropped', so it must not be closed as an interrupted connection.
    EXPECT_EQ(store.closeInterrupted(), 0) << "an ended row of the old file taken for a running one";
    // With offset 0 the November range holds the row's 7000 received plus 500 sent, 7500.
    EXPECT_EQ(store.bytesBetween(at(2026, 11, 1, 0, 0, 0, 0), at(2026, 12, 1, 0, 0, 0, 0)), 7500);
    // 0 asks for a new running row. The id returned is what later saveRunning and finishRunning
    // calls target.
    const qint64 id = store.saveRunning(booked(), 0);
    EXPECT_GT(id, 0) << "the new columns take a running row";
    RawDb raw(path());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteHistoryStore::kSchemaVersion);
    // The running row records the pid of the process that saved it, in running_pid, a column that
    // version 2 did not have.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT running_pid FROM connections WHERE id = %1").arg(id)).toLongLong(),
              qint64(::getpid()));
    // The migration must also create the index over running rows.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'connections_running'")).toInt(), 1);
}

// A file as the third version wrote it, with a running row of a korrin that
// is gone and an ended one: the columns for a line left up are added, and
// what was there reads and closes as before.
TEST_F(HistoryStoreTest, VersionThreeFileIsMigratedKeepingItsRows)
{
    // The version-3 schema already has the running marks but not the line columns. Of its two
    // rows, one is running with pid 0 under a boot string of its own.
    QDir().mkpath(QFileInfo(path()).path());
    {
        RawDb raw(path());
        for (const char* s : {
                 "CREATE TABLE connections (id INTEGER PRIMARY KEY, start_local TEXT, start_offset INTEGER,"
                 " end_local TEXT NOT NULL, end_offset INTEGER NOT NULL, planned_end_local TEXT,"
                 " planned_end_offset INTEGER, units INTEGER NOT NULL, unit_minutes REAL, tariff TEXT,"
                 " charge_per_unit REAL, cost REAL, currency TEXT, dialer TEXT, entry TEXT,"
                 " imported INTEGER NOT NULL DEFAULT 0, outcome TEXT, reason TEXT, bytes_received INTEGER,"
                 " bytes_sent INTEGER, running_pid INTEGER, running_boot TEXT, running_started INTEGER)",
                 "CREATE INDEX connections_end ON connections (end_local)",
                 "CREATE INDEX connections_running ON connections (id) WHERE outcome = 'running'",
                 "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
                 "INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, dialer, entry,"
                 " outcome, bytes_received) VALUES ('2026-11-01T10:00:00', 0, '2026-11-01T10:30:00', 0, 10, 'pppd',"
                 " 'Old', 'up', 7000)",
                 "INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, dialer, entry,"
                 " outcome, bytes_received, running_pid, running_boot, running_started) VALUES"
                 " ('2026-11-02T10:00:00', 0, '2026-11-02T10:05:00', 0, 3, 'pppd', 'Killed', 'running', 900, 0,"
                 " 'another-boot', 1)",
                 "PRAGMA user_version=3"})
            ASSERT_TRUE(raw.exec(QString::fromLatin1(s))) << s;
        raw.close();
    }
    SqliteHistoryStore store(path());
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(store.takeNotice().isEmpty());
    // Rows from before the line columns existed have no line, so none is listed as left up.
    EXPECT_TRUE(store.leftLines().isEmpty()) << "a row of the old file taken for one with a line left up";
    // The running row with pid 0 is closed: a pid of 0 never counts as a live writer.
    EXPECT_EQ(store.closeInterrupted(), 1);
    QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].entry, QStringLiteral("Old"));
    EXPECT_EQ(rows[0].outcome, QStringLiteral("up"));
    EXPECT_EQ(rows[0].bytesReceived, 7000);
    // A migrated row reads back with an empty line.
    EXPECT_TRUE(rows[0].line.isEmpty());
    // The closed row becomes "interrupted" and keeps the 900 bytes it had.
    EXPECT_EQ(rows[1].outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(rows[1].bytesReceived, 900);

    HistoryRecord left = booked();
    left.outcome = QStringLiteral("left running");
    // ProcessMark::self() marks the line with this process, so line_pid must read back as
    // getpid().
    left.line.process = ProcessMark::self();
    ASSERT_TRUE(store.add(left));
    ASSERT_EQ(store.leftLines().size(), 1) << "the new columns take a line";
    RawDb raw(path());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteHistoryStore::kSchemaVersion);
    // The migration also creates the index over rows with a line left up.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'connections_left'")).toInt(), 1);
    EXPECT_EQ(raw.value(QStringLiteral("SELECT line_pid FROM connections WHERE entry = 'MyConnection'")).toLongLong(),
              qint64(::getpid()));
}

// The running row of a korrin that ends with its line up becomes "left
// running" with what finds the line again (pppd's process, or
// NetworkManager's profile and active connection); it is listed until the
// next start has dealt with it, then keeps only its outcome and reason.
TEST_F(HistoryStoreTest, ALineLeftUpIsListedUntilItIsSettled)
{
    // Both the reason written at the end and the settled reason are checked in the CSV and in the
    // row.
    const QString reason = QStringLiteral("korrin ended with the line up");
    const struct {
        const char* what;
        // Each Line is a process mark, then a profile id, then an active-connection path. A case
        // fills only what its dialer has.
        HistoryRecord::Line line;
    } cases[] = {
        {"pppd", {{31337, QStringLiteral("0b5e1d7c-0000-4000-8000-00000000000a"), 4444}, {}, {}}},
        {"networkmanager", {{}, QStringLiteral("5e3a7c10-1111-4222-8333-444455556666"),
                            QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/7")}},
        {"networkmanager, the active connection not known yet",
         {{}, QStringLiteral("7a0b1c2d-1111-4222-8333-444455556666"), {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        // A file directly in the temporary folder, separate for each case.
        const QString p = d.filePath(QStringLiteral("history.sqlite"));
        SqliteHistoryStore store(p);
        // An ordinary row first makes the running row the second, so position 1 is checked below.
        ASSERT_TRUE(store.add(booked()));
        const qint64 id = store.saveRunning(booked(), 0);
        ASSERT_GT(id, 0);
        HistoryRecord left = booked();
        left.outcome = QStringLiteral("left running");
        left.reason = reason;
        left.bytesReceived = 5000;
        left.line = c.line;
        // finishRunning turns the running row into the left-running record in place, keeping its
        // id.
        ASSERT_TRUE(store.finishRunning(id, left));
        // A row left running must not be closed as interrupted, or its line would be lost before
        // it is settled.
        EXPECT_EQ(store.closeInterrupted(), 0) << "a line left up taken for an interrupted connection";

        // leftLines returns the row with its id, its line, its dialer and its reason, which are
        // all a later start needs to find the line again.
        QList<HistoryRecord> listed = store.leftLines();
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].id, id);
        EXPECT_EQ(listed[0].line, c.line);
        EXPECT_EQ(listed[0].dialer, left.dialer);
        EXPECT_EQ(listed[0].reason, reason);
        {
            // What a newly opened store reads is what was written.
            SqliteHistoryStore reader(p);
            ASSERT_EQ(reader.leftLines().size(), 1);
            EXPECT_EQ(reader.leftLines()[0].line, c.line);
        }
        const QList<HistoryRecord> rows = store.all();
        // Two rows, not three: the running row and the left one are the same row.
        ASSERT_EQ(rows.size(), 2) << "the running row and the left one must be one";
        EXPECT_EQ(rows[1].outcome, QStringLiteral("left running"));
        // The export shows the outcome, the reason and the received bytes like any other row.
        EXPECT_TRUE(QString::fromUtf8(historyCsv(rows)).contains(
            QStringLiteral(",left running,korrin ended with the line up,5000,")))
            << historyCsv(rows).toStdString();

        QSignalSpy spy(&store, &HistoryStore::rowsAdded);
        const QString settled = reason + QStringLiteral("; kept up at the next start");
        // Settling keeps the outcome, replaces the reason and clears the line. The single
        // rowsAdded signal tells an open window to reload.
        EXPECT_TRUE(store.settleLeftLine(id, settled));
        EXPECT_EQ(spy.count(), 1) << "an open window shows the new reason";
        EXPECT_TRUE(store.leftLines().isEmpty()) << "asked about twice";
        // An id with no row returns false and changes nothing.
        EXPECT_FALSE(store.settleLeftLine(id + 100, settled)) << "a row that is not there";
        const HistoryRecord after = store.all().at(1);
        EXPECT_EQ(after.outcome, QStringLiteral("left running"));
        EXPECT_EQ(after.reason, settled);
        EXPECT_TRUE(after.line.isEmpty());
        RawDb raw(p);
        // All five line columns must be NULL, not just empty, once the line is settled.
        EXPECT_EQ(raw.value(QStringLiteral("SELECT count(*) FROM connections WHERE line_pid IS NOT NULL"
                                           " OR line_boot IS NOT NULL OR line_started IS NOT NULL"
                                           " OR line_uuid IS NOT NULL OR line_active IS NOT NULL")).toInt(), 0);
    }
}

// One connection is one row from its first save to its end: updated in
// place, then replaced by the ended record, never doubled.
TEST_F(HistoryStoreTest, RunningRowIsUpdatedInPlaceThenBecomesTheEndedRecord)
{
    SqliteHistoryStore store(path());
    ASSERT_TRUE(store.add(booked()));
    HistoryRecord running = booked();
    // The running connection starts at 14:00, after the booked row, so it is the second row.
    running.start = at(2026, 12, 16, 14, 0);
    running.end = running.start.addSecs(60);
    // Whatever outcome the caller passes, saveRunning stores "running".
    running.outcome = QStringLiteral("up");  // the store marks it, whatever the caller says
    running.bytesReceived = 1000;
    QSignalSpy spy(&store, &HistoryStore::rowsAdded);
    // 0 inserts a new row and returns its id. Passing that id again updates the same row.
    const qint64 id = store.saveRunning(running, 0);
    ASSERT_GT(id, 0);
    running.end = running.start.addSecs(120);
    running.bytesReceived = 5000;
    running.bytesSent = 300;
    EXPECT_EQ(store.saveRunning(running, id), id);
    // Each saveRunning call emits rowsAdded once, so an open window follows the growing figures.
    EXPECT_EQ(spy.count(), 2) << "an open window shows the figures as they grow";

    QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].id, id);
    // The row holds the figures of the second save, not the first.
    EXPECT_EQ(rows[1].outcome, QStringLiteral("running"));
    EXPECT_EQ(rows[1].end, running.end);
    EXPECT_EQ(rows[1].bytesReceived, 5000);
    EXPECT_EQ(rows[1].bytesSent, 300);
    // The reason is empty and imported is 0, like the columns of an ended row.
    EXPECT_TRUE(QString::fromUtf8(historyCsv(rows)).contains(QStringLiteral(",running,,5000,300,0")))
        << "the export lists a running row like any other";
    // A running row counts as a connection in the month's totals.
    EXPECT_EQ(monthTotals(store.month(QStringLiteral("2026-12"))).connections, 2);

    HistoryRecord ended = running;
    ended.end = running.start.addSecs(200);
    ended.outcome = QStringLiteral("dropped");
    ended.reason = QStringLiteral("Carrier lost");
    ended.bytesReceived = 9000;
    // finishRunning replaces the running row with the ended record under the same id.
    ASSERT_TRUE(store.finishRunning(id, ended));
    rows = store.all();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].id, id);
    // The id is cleared only to compare the whole record with ended, which has id 0.
    rows[1].id = 0;
    // The outcome is the caller's "dropped". The forced "running" applies only to saveRunning.
    EXPECT_EQ(rows[1], ended);
    RawDb raw(path());
    // The running_pid is cleared, so a finished row is never taken for a running one.
    EXPECT_TRUE(raw.value(QStringLiteral("SELECT running_pid FROM connections WHERE id = %1").arg(id)).isNull())
        << "an ended row still carries a process mark";
    // Nothing is left to close, and closing does not add rows.
    EXPECT_EQ(store.closeInterrupted(), 0);
    EXPECT_EQ(store.all().size(), 2);
}

// Ids the caller holds that are no longer rows (0, or a file started anew):
// the connection is still written once, never lost.
TEST_F(HistoryStoreTest, RunningIdsThatAreNoRowsStillKeepTheConnection)
{
    SqliteHistoryStore store(path());
    HistoryRecord ended = booked();
    ended.bytesSent = 42;
    // finishRunning(0) adds the ended record as a new row.
    ASSERT_TRUE(store.finishRunning(0, ended)) << "id 0 is an add";
    // An id with no row, such as one from a file started anew, still adds the record once rather
    // than dropping it.
    ASSERT_TRUE(store.finishRunning(987, ended)) << "a gone row is added";
    // saveRunning with an unknown id inserts a new running row and returns its own id, not 555.
    const qint64 fresh = store.saveRunning(booked(), 555);
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, 555);
    QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].bytesSent, 42);
    EXPECT_EQ(rows[1].bytesSent, 42);
    EXPECT_EQ(rows[2].id, fresh);
    EXPECT_EQ(rows[2].outcome, QStringLiteral("running"));
}

// Which running rows the next start closes: only those whose writer is gone.
// A pid alone says nothing after a reboot or once the number is given to
// another process.
TEST_F(HistoryStoreTest, OnlyRowsOfProcessesThatNoLongerRunAreClosed)
{
    // The child has exited and been reaped, so its pid is a number that no running process holds.
    const pid_t exited = test::spawnChild([] { return 0; });
    ASSERT_EQ(test::childExitCode(exited), 0);
    // ProcessMark::self() carries this pid, the boot and this process's start time, which is what
    // a row's writer is checked against.
    const ProcessMark self = ProcessMark::self();
    ASSERT_EQ(self.pid, qint64(::getpid()));
    // A start time of -1 would make the "given to another process" case meaningless, so it must be
    // known.
    ASSERT_GE(self.started, 0) << "no start time in /proc";
    // A row is kept only while pid, boot and start time all match a running process. With boot and
    // start unknown, this process's pid alone still keeps it. A pid of 0 or below is always
    // closed.
    const struct {
        const char* what;
        ProcessMark mark;
        bool closed;
    } cases[] = {
        {"this process", self, false},
        {"this process, facts unknown", {self.pid, QString(), -1}, false},
        {"a child that has exited", {exited, self.boot, self.started}, true},
        {"this pid in another boot", {self.pid, QStringLiteral("0b5e1d7c-0000-4000-8000-000000000000"), self.started}, true},
        {"this pid given to another process", {self.pid, self.boot, self.started + 1}, true},
        {"no pid", {0, self.boot, -1}, true},
        {"a negative pid", {-1, self.boot, -1}, true},
    };
    SqliteHistoryStore store(path());
    QList<qint64> ids;
    for (const auto& c : cases) {
        HistoryRecord r = booked();
        r.entry = QString::fromLatin1(c.what);
        r.bytesReceived = 777;
        // saveRunningAs stores the given mark in place of self(), letting each case pose as
        // another writer.
        ids.append(store.saveRunningAs(r, 0, c.mark));
        ASSERT_GT(ids.last(), 0);
    }
    // The number of cases marked closed: five of the seven.
    int expected = 0;
    for (const auto& c : cases)
        expected += c.closed;
    EXPECT_EQ(store.closeInterrupted(), expected);
    // Closed rows are no longer running, so a second pass closes none.
    EXPECT_EQ(store.closeInterrupted(), 0) << "closed twice";
    const QList<HistoryRecord> rows = store.all();
    // all() returns the rows in the order saved, one per case.
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].outcome, QLatin1String(cases[i].closed ? "interrupted" : "running"));
        // Closing changes only the outcome. The bytes and units of the last save stay.
        EXPECT_EQ(rows[i].bytesReceived, 777) << "the last figures are kept";
        EXPECT_EQ(rows[i].units, booked().units);
    }
}

// A korrin that saved its running row and still runs keeps it running for
// a second korrin; killed, its row survives and the next start closes it.
TEST_F(HistoryStoreTest, RowOfAKilledKorrinSurvivesAndIsClosedOnlyOnceItIsGone)
{
    const struct {
        const char* what;
        // A killed child that is not yet waited for is a zombie. Its pid still exists, yet it must
        // count as gone.
        bool reap;  // waited for, or left a zombie
    } cases[] = {{"killed and waited for", true}, {"killed, not yet waited for", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        const QString p = d.filePath(QStringLiteral("history.sqlite"));
        // The ids pipe carries the running row's id to the parent. The hold pipe keeps the child
        // blocked until it is killed.
        int ids[2], hold[2];
        ASSERT_EQ(::pipe(ids), 0);
        ASSERT_EQ(::pipe(hold), 0);
        // The child saves a running row, sends its id, then blocks reading hold. The parent keeps
        // hold's write end open, so the read never returns before the kill.
        const pid_t writer = test::spawnChild([&] {
            ::close(ids[0]);
            ::close(hold[1]);
            SqliteHistoryStore own(p);
            HistoryRecord r = booked();
            r.bytesReceived = 12345;
            const qint64 id = own.saveRunning(r, 0);
            if (::write(ids[1], &id, sizeof id) != ssize_t(sizeof id))
                return 6;
            char c = 0;
            // Runs until killed.
            return ::read(hold[0], &c, 1) == 0 ? 0 : 7;
        });
        ::close(ids[1]);
        ::close(hold[0]);
        qint64 id = 0;
        ASSERT_EQ(::read(ids[0], &id, sizeof id), ssize_t(sizeof id));
        ::close(ids[0]);
        ASSERT_GT(id, 0);

        {
            // While the writer still runs, a second store must leave its row running.
            SqliteHistoryStore second(p);
            EXPECT_EQ(second.closeInterrupted(), 0) << "the row of a korrin that runs was closed";
            ASSERT_EQ(second.all().size(), 1);
            EXPECT_EQ(second.all()[0].outcome, QStringLiteral("running"));
        }
        ::kill(writer, SIGKILL);
        // Either the child is reaped and gives -1, or the test waits until a mark with only its
        // pid reports the process as not running, which is the zombie case.
        if (c.reap) {
            EXPECT_EQ(test::childExitCode(writer), -1);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !ProcessMark{writer, QString(), -1}.isRunning(); }));
        }
        // Once the writer is gone, the next store closes its row, the same row by id, with the
        // bytes it saved.
        SqliteHistoryStore next(p);
        EXPECT_EQ(next.closeInterrupted(), 1);
        const QList<HistoryRecord> rows = next.all();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].id, id);
        EXPECT_EQ(rows[0].outcome, QStringLiteral("interrupted"));
        EXPECT_EQ(rows[0].bytesReceived, 12345);
        // The zombie is reaped at the end, so it does not outlive the case.
        if (!c.reap)
            test::childExitCode(writer);
        ::close(hold[1]);
    }
}

// The bytes of a cycle: the ends that lie in it, each row's unknown or
// negative figures as nothing, the caller's own running row left out.
TEST_F(HistoryStoreTest, BytesBetweenSumsTheRowsThatEndInTheRange)
{
    // The store holds seven ended rows around December 2026 and one running row of this test.
    SqliteHistoryStore store(path());
    const struct {
        QDateTime end;
        std::optional<qint64> received, sent;
    } rows[] = {
        {at(2026, 11, 30, 23, 59, 59, 0), 1, 2},           // before
        {at(2026, 12, 1, 0, 0, 0, 0), 100, 10},            // on the first second
        {at(2026, 12, 1, 0, 30, 0, 7200), 1000, 0},        // by its own clock in December
        {at(2026, 12, 15, 12, 0, 0, 0), std::nullopt, 20}, // received unknown
        {at(2026, 12, 20, 12, 0, 0, 0), -500, 30},         // a negative figure is none
        {at(2026, 12, 31, 23, 59, 59, 0), 4000, 400},
        {at(2027, 1, 1, 0, 0, 0, 0), 8, 9},                // the end is not in it
    };
    // Each row gets a one-minute span ending at its end. Only the end decides the range.
    for (const auto& r : rows) {
        HistoryRecord h = booked();
        h.start = r.end.addSecs(-60);
        h.end = r.end;
        h.bytesReceived = r.received;
        h.bytesSent = r.sent;
        ASSERT_TRUE(store.add(h));
    }
    HistoryRecord own = booked();
    own.bytesReceived = 50'000;
    // A running row ending on 16 December with 50,000 received. The except argument can leave it
    // out by its id.
    const qint64 ownId = store.saveRunning(own, 0);
    ASSERT_GT(ownId, 0);

    // The bounds have no offset of their own. The row ending at 00:30 on 1 December at +02:00 is
    // 22:30 UTC on 30 November, yet it is counted, so the comparison uses each end's own wall
    // time. 1 January 00:00 is not counted, so the upper bound is exclusive.
    const QDateTime dec(QDate(2026, 12, 1), QTime(0, 0)), jan(QDate(2027, 1, 1), QTime(0, 0));
    // December totals 110 + 1000 + 20 + 30 + 4400 + 50,000 = 55,560. The unknown received counts
    // 0, and -500 counts 0 with its 30 sent kept. The first day holds the 110 and 1000 rows, 1110.
    const struct {
        const char* what;
        QDateTime from, to;
        qint64 except;
        qint64 bytes;
    } cases[] = {
        {"December", dec, jan, 0, 110 + 1000 + 20 + 30 + 4400 + 50'000},
        {"December without the own row", dec, jan, ownId, 110 + 1000 + 20 + 30 + 4400},
        {"the first day", dec, dec.addDays(1), 0, 1110},
        {"an empty range", dec, dec, 0, 0},
        {"a range the wrong way round", jan, dec, 0, 0},
        {"no dates", QDateTime(), jan, 0, 0},
    };
    // With except 0, no row is left out, so the December case includes the running row.
    for (const auto& c : cases)
        EXPECT_EQ(store.bytesBetween(c.from, c.to, c.except), c.bytes) << c.what;

    // Figures that would overflow a sum are not an error that reads as none.
    HistoryRecord huge = booked();
    // Each figure alone fits in a qint64, but the two together do not, and this row ends in
    // December along with the others.
    huge.bytesReceived = std::numeric_limits<qint64>::max() - 1;
    huge.bytesSent = std::numeric_limits<qint64>::max() - 1;
    ASSERT_TRUE(store.add(huge));
    // The sum stops at the qint64 maximum instead of wrapping or reading as 0.
    EXPECT_EQ(store.bytesBetween(dec, jan), std::numeric_limits<qint64>::max());
}

} // namespace
} // namespace korrin
