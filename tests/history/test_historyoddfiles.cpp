// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history file when something is wrong with it or beside it: pages of a
// real history overwritten, side files that are not files, the file a link,
// another user's, or read-only. What can be kept is kept; nothing a link
// points at is touched.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/fakeuihost.h"
#include "history/historyexport.h"
#include "history/historyrules.h"
#include "history/historywindow.h"
#include "history/sqlitehistorystore.h"

namespace korrin {
namespace {

constexpr int kPage = 4096; // SQLite's default page size, which the store keeps
constexpr uid_t kOtherUser = 65534;

QByteArray enc(const QString& s) { return QFile::encodeName(s); }

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct stat lstatOf(const QString& path)
{
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// Row n of a generated history: its entry names it, so that a page of the
// file can be told to hold it.
HistoryRecord row(int n)
{
    HistoryRecord r;
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600);
    r.end = base.addSecs(qint64(n) * 3000);
    r.start = r.end.addSecs(-600);
    r.units = n % 7;
    r.cost = n % 7 * 10;
    r.currency = QStringLiteral("Pence");
    r.dialer = QStringLiteral("pppd");
    r.entry = QStringLiteral("row-%1").arg(n, 6, 10, QLatin1Char('0'));
    r.outcome = QStringLiteral("up");
    r.bytesReceived = n * 1000;
    return r;
}

// The rows whose marks lie in the given pages of a file.
std::set<int> rowsIn(const QByteArray& file, const std::vector<int>& pages)
{
    std::set<int> out;
    static const QRegularExpression mark(QStringLiteral("row-(\\d{6})"));
    for (const int p : pages) {
        const QString text = QString::fromLatin1(file.mid(qsizetype(p) * kPage, kPage));
        for (auto it = mark.globalMatch(text); it.hasNext();)
            out.insert(it.next().captured(1).toInt());
    }
    return out;
}

class HistoryOddFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("kandrel")); }
    QString path() const { return folder() + QStringLiteral("/history.sqlite"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }
    QStringList asideCopies(const QString& name = QStringLiteral("history.sqlite")) const
    {
        return QDir(folder()).entryList({name + QStringLiteral(".damaged-*")}, QDir::AllEntries | QDir::System);
    }
    // A history of `n` rows, closed (its log folded into the file).
    void makeHistory(int n)
    {
        SqliteHistoryStore store(path());
        QList<HistoryRecord> rows;
        for (int i = 1; i <= n; ++i)
            rows.append(row(i));
        ASSERT_TRUE(store.addBatch(rows));
    }
    // A history of `rows` rows with three pages of rows and one of the index
    // of end times overwritten: the damaged bytes, and the rows that were on
    // the pages.
    void damageHistory(int rows, QByteArray& file, std::set<int>& lost)
    {
        makeHistory(rows);
        ASSERT_FALSE(QFileInfo::exists(path() + QStringLiteral("-wal"))) << "the log was not folded in";
        file = contents(path());
        ASSERT_EQ(file.size() % kPage, 0);

        // Three pages of rows, two of them together, in the first half and
        // near the end; and one page of the index of end times.
        std::vector<int> pages;
        const int total = int(file.size() / kPage);
        for (const int want : {total / 5, total / 5 + 1, total * 4 / 5}) {
            for (int p = want; p < total; ++p) {
                if (!rowsIn(file, {p}).empty() && std::find(pages.begin(), pages.end(), p) == pages.end()) {
                    pages.push_back(p);
                    break;
                }
            }
        }
        for (int p = total / 2; p < total; ++p) {
            if (rowsIn(file, {p}).empty() && file.mid(qsizetype(p) * kPage, kPage).contains("2026-")) {
                pages.push_back(p);
                break;
            }
        }
        ASSERT_EQ(pages.size(), 4u);
        lost = rowsIn(file, pages);
        ASSERT_GT(lost.size(), 30u);
        for (const int p : pages)
            file.replace(qsizetype(p) * kPage, kPage, QByteArray(kPage, '\xA5'));
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(file), file.size());
        }
    }
};

// Pages of a history of 4,000 rows overwritten: every row on a page that
// survived is in the new history, as it was, under its own id; exactly the
// rows of the overwritten pages are missing, and the notice gives their
// count. The damaged file is kept as it was found. Whichever read meets the
// damage first, the window's months, a month or the export's whole history.
TEST_F(HistoryOddFilesTest, RowsOfADamagedHistoryAreRecoveredIntoTheNewOne)
{
    constexpr int kRows = 4000;
    const std::function<void(SqliteHistoryStore&)> firstReads[] = {
        [](SqliteHistoryStore& s) { s.all(); },
        [](SqliteHistoryStore& s) { s.months(); },
        [](SqliteHistoryStore& s) { s.month(QStringLiteral("2026-03")); },
    };
    for (const auto& firstRead : firstReads) {
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        QByteArray file;
        std::set<int> lost;
        damageHistory(kRows, file, lost);
        if (HasFatalFailure())
            return;

        SqliteHistoryStore store(path());
        firstRead(store);
        const QString aside = store.movedAsideTo();
        ASSERT_FALSE(aside.isEmpty()) << "the damage was not found";
        EXPECT_EQ(contents(aside), file) << "the damaged file changed";
        const QString notice = store.takeNotice();
        const int expected = kRows - int(lost.size());
        EXPECT_TRUE(notice.contains(QStringLiteral("%1 connections").arg(expected))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(aside)) << notice.toStdString();

        const QList<HistoryRecord> rows = store.all();
        EXPECT_EQ(rows.size(), expected);
        int wrong = 0;
        for (const HistoryRecord& r : rows) {
            const int n = r.entry.mid(4).toInt();
            HistoryRecord want = row(n);
            want.id = n;
            wrong += lost.count(n) || r != want;
        }
        EXPECT_EQ(wrong, 0) << "rows that were not as written, or from a damaged page";
        EXPECT_EQ(store.month(QStringLiteral("2026-03")).size(),
                  std::count_if(rows.begin(), rows.end(), [](const HistoryRecord& r) {
                      return r.end.date().month() == 3 && r.end.date().year() == 2026;
                  }));
        EXPECT_TRUE(store.add(row(kRows + 1)));
        EXPECT_TRUE(store.takeNotice().isEmpty());
    }
}

// A side file that is not a plain file of this user is moved aside alone:
// the good history beside it keeps every row, and is not moved.
TEST_F(HistoryOddFilesTest, OddSideFilesGoAsideAndTheHistoryStays)
{
    const struct {
        const char* suffix;
        const char* what;
        std::function<void(const QString&)> make;
        bool needsRoot;
    } cases[] = {
        {"-shm", "a pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(enc(p).constData(), 0600), 0); }, false},
        {"-wal", "a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false},
        {"-wal", "a link to a file of the user's",
         [this](const QString& p) {
             QFile victim(dir.filePath(QStringLiteral("victim")));
             ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
             victim.write("mine");
             victim.close();
             ASSERT_TRUE(QFile::link(victim.fileName(), p));
         },
         false},
        {"-shm", "another user's file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(32768, '\0'));
             f.close();
             ASSERT_EQ(::chown(enc(p).constData(), kOtherUser, kOtherUser), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile::remove(dir.filePath(QStringLiteral("victim")));
        makeHistory(50);
        const ino_t inode = lstatOf(path()).st_ino;
        const QString side = path() + QString::fromLatin1(c.suffix);
        c.make(side);
        const struct stat odd = lstatOf(side);

        SqliteHistoryStore store(path());
        ASSERT_TRUE(store.isOpen());
        EXPECT_EQ(store.all().size(), 50);
        EXPECT_EQ(lstatOf(path()).st_ino, inode) << "the history itself was replaced";
        EXPECT_TRUE(store.movedAsideTo().isEmpty());
        EXPECT_TRUE(asideCopies().filter(QRegularExpression(QStringLiteral("^history.sqlite.damaged-[-0-9]+$"))).isEmpty());
        const QStringList kept = asideCopies(QStringLiteral("history.sqlite") + QString::fromLatin1(c.suffix));
        ASSERT_EQ(kept.size(), 1);
        const struct stat moved = lstatOf(folder() + u'/' + kept.first());
        EXPECT_EQ(moved.st_ino, odd.st_ino) << "not the same thing that was put aside";
        EXPECT_TRUE(store.takeNotice().contains(kept.first()));
        EXPECT_TRUE(store.add(row(51)));
        EXPECT_EQ(store.all().size(), 51);
        if (QFileInfo::exists(dir.filePath(QStringLiteral("victim")))) {
            EXPECT_EQ(contents(dir.filePath(QStringLiteral("victim"))), "mine");
        }
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case of another user's file needs root";
}

// history.sqlite that is not a plain file of this user: nothing it points at
// is changed, made or made a database; it is moved aside as it is, and a new
// history starts in its place.
TEST_F(HistoryOddFilesTest, HistoryThatIsALinkOrNotTheUsersIsNeverFollowed)
{
    struct Case {
        const char* what;
        std::function<void(const QString& at, const QString& elsewhere)> make;
        bool needsRoot;
    };
    const auto write = [](const QString& p, const QByteArray& bytes, mode_t mode) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_EQ(::chmod(enc(p).constData(), mode), 0);
    };
    const Case cases[] = {
        {"a link to an empty file",
         [&](const QString& at, const QString& t) {
             write(t, {}, 0644);
             ASSERT_TRUE(QFile::link(t, at));
         },
         false},
        {"a link to a text file",
         [&](const QString& at, const QString& t) {
             write(t, "notes\n", 0644);
             ASSERT_TRUE(QFile::link(t, at));
         },
         false},
        {"a link to a file in another folder that does not exist",
         [](const QString& at, const QString& t) { ASSERT_TRUE(QFile::link(t, at)); }, false},
        {"a pipe", [](const QString& at, const QString&) { ASSERT_EQ(::mkfifo(enc(at).constData(), 0600), 0); },
         false},
        {"another user's history",
         [&](const QString& at, const QString&) {
             {
                 SqliteHistoryStore s(at);
                 ASSERT_TRUE(s.add(row(1)));
             }
             ASSERT_EQ(::chown(enc(at).constData(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(::chmod(enc(at).constData(), 0644), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        QTemporaryDir other;
        const QString target = other.filePath(QStringLiteral("elsewhere"));
        c.make(path(), target);
        const struct stat at = lstatOf(path());
        const struct stat targetBefore = lstatOf(target);
        const QByteArray targetBytes = contents(target);
        const QStringList otherBefore = QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        SqliteHistoryStore store(path());
        ASSERT_TRUE(store.isOpen());
        EXPECT_TRUE(store.add(row(2)));
        EXPECT_EQ(store.all().size(), 1);
        const struct stat now = lstatOf(path());
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_NE(now.st_ino, at.st_ino);
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        const QString notice = store.takeNotice();
        const QStringList kept = asideCopies();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(notice.contains(kept.first())) << notice.toStdString();
        EXPECT_EQ(lstatOf(folder() + u'/' + kept.first()).st_ino, at.st_ino) << "not moved aside as it was";
        // The far side of a link: untouched, and nothing new beside it.
        EXPECT_EQ(lstatOf(target).st_mode, targetBefore.st_mode);
        EXPECT_EQ(contents(target), targetBytes);
        EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), otherBefore);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "the case of another user's history needs root";
}

// A history without write permission is read as it is; nothing is added,
// its mode stays, and the user is told once, not at every connection.
TEST_F(HistoryOddFilesTest, ReadOnlyHistoryIsReadAndNeverWritten)
{
    makeHistory(20);
    ASSERT_EQ(::chmod(enc(path()).constData(), 0400), 0);
    const QByteArray before = contents(path());
    {
        SqliteHistoryStore store(path());
        ASSERT_TRUE(store.isOpen());
        EXPECT_TRUE(store.isReadOnly());
        EXPECT_TRUE(store.takeNotice().contains(QStringLiteral("read-only")));
        EXPECT_EQ(store.all().size(), 20);
        EXPECT_EQ(store.months().size(), 1);
        EXPECT_FALSE(store.add(row(21)));
        EXPECT_EQ(store.saveRunning(row(22), 0), 0);
        EXPECT_FALSE(store.finishRunning(3, row(23)));
        EXPECT_EQ(store.closeInterrupted(), 0);
        EXPECT_TRUE(store.takeNotice().isEmpty()) << "told again";
        EXPECT_EQ(store.all().size(), 20);
    }
    EXPECT_EQ(lstatOf(path()).st_mode & 07777, 0400u);
    EXPECT_EQ(contents(path()), before);
    EXPECT_TRUE(asideCopies().isEmpty());
}

// Values no korrin writes, put in the file by something else: each read
// without harm, and the user told once how many rows were mended.
TEST_F(HistoryOddFilesTest, AbsurdValuesAreBoundedOrLeftOutAsTheyAreRead)
{
    {
        SqliteHistoryStore store(path());
        ASSERT_TRUE(store.add(row(1)));
    }
    struct Case {
        const char* what;
        const char* set; // applied to a copy of row 1
        std::function<void(const HistoryRecord&)> check;
    };
    const Case cases[] = {
        {"an infinite cost", "cost = 9e999", [](const HistoryRecord& r) { EXPECT_FALSE(r.cost.has_value()); }},
        {"a minus infinite charge and minutes", "charge_per_unit = -9e999, unit_minutes = 9e999",
         [](const HistoryRecord& r) {
             EXPECT_FALSE(r.chargePerUnit.has_value());
             EXPECT_FALSE(r.unitMinutes.has_value());
         }},
        {"units of 2^63-1", "units = 9223372036854775807", [](const HistoryRecord& r) { EXPECT_EQ(r.units, INT_MAX); }},
        {"units of -2^63", "units = -9223372036854775808", [](const HistoryRecord& r) { EXPECT_EQ(r.units, INT_MIN); }},
        {"an offset of 2^31 s", "end_offset = 2147483648",
         [](const HistoryRecord& r) {
             EXPECT_EQ(r.end.offsetFromUtc(), 0);
             EXPECT_EQ(r.end.time(), row(1).end.time()) << "the local time is kept";
         }},
        {"an offset of -2^31 s", "start_offset = -2147483648",
         [](const HistoryRecord& r) { EXPECT_EQ(r.start.offsetFromUtc(), 0); }},
        {"an escape and a NUL in the entry", "entry = CAST(X'726F771B5B326A0041' AS TEXT)",
         [](const HistoryRecord& r) {
             EXPECT_FALSE(r.entry.contains(QChar(0)));
             EXPECT_FALSE(r.entry.contains(QChar(0x1b)));
             EXPECT_TRUE(r.entry.startsWith(QStringLiteral("row")));
         }},
        {"a reason of 10 MB", "reason = printf('%.*c', 10000000, 'x')",
         [](const HistoryRecord& r) {
             EXPECT_LE(r.reason.size(), 2000);
             EXPECT_TRUE(r.reason.endsWith(QChar(0x2026))) << "not marked as cut";
         }},
        {"a reason of lines", "reason = 'first' || char(10) || 'second'",
         [](const HistoryRecord& r) { EXPECT_EQ(r.reason, QStringLiteral("first\nsecond")); }},
        // A count of bytes below 0 would take data off the cycle's total.
        {"negative and infinite byte counts", "bytes_received = -5, bytes_sent = 9e999",
         [](const HistoryRecord& r) {
             EXPECT_FALSE(r.bytesReceived.has_value());
             EXPECT_FALSE(r.bytesSent.has_value());
         }},
        {"byte counts as a text and a fraction", "bytes_received = 'lots', bytes_sent = 2.5",
         [](const HistoryRecord& r) {
             EXPECT_FALSE(r.bytesReceived.has_value());
             EXPECT_FALSE(r.bytesSent.has_value());
         }},
        {"a whole byte count stored as a real", "bytes_received = 1e6",
         [](const HistoryRecord& r) { EXPECT_EQ(r.bytesReceived, 1000000); }},
    };
    {
        const QString name = QStringLiteral("absurd");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const Case& c : cases) {
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO connections (start_local, start_offset, end_local,"
                                                  " end_offset, units, cost, currency, dialer, entry, outcome)"
                                                  " SELECT start_local, start_offset, end_local, end_offset, units,"
                                                  " cost, currency, dialer, '%1', outcome FROM connections WHERE id = 1")
                                       .arg(QString::fromLatin1(c.what))));
                ASSERT_TRUE(q.exec(QStringLiteral("UPDATE connections SET %1 WHERE id = last_insert_rowid()")
                                       .arg(QString::fromLatin1(c.set))))
                    << c.what;
            }
            for (const char* end : {"'2026-1x-01T00:00:00'", "'yesterday'", "x'00'"})
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO connections (end_local, end_offset, units) VALUES (%1, 0, 1)")
                                       .arg(QString::fromLatin1(end))));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    SqliteHistoryStore store(path());
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), int(std::size(cases)) + 1) << "the rows without a readable end are not left out";
    EXPECT_EQ(rows.first(), [] { HistoryRecord r = row(1); r.id = 1; return r; }()) << "a good row changed";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].check(rows[i + 1]);
    }
    const QString notice = store.takeNotice();
    // A reason cut short is marked in itself, not counted.
    EXPECT_TRUE(notice.contains(QStringLiteral("left out or bounded: 9;"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("readable end: 3."))) << notice.toStdString();
    store.all();
    store.month(QStringLiteral("2026-01"));
    EXPECT_TRUE(store.takeNotice().isEmpty()) << "told again";
}

// The export streams its rows from the file while the window reads them
// into lists: both must give the same rows, mended the same way, with the
// same count in the notice. Rows enough for several blocks of the export,
// and values no korrin writes among them.
TEST_F(HistoryOddFilesTest, StreamedRowsAreTheRowsTheWindowReads)
{
    makeHistory(3000);
    const char* const absurd[] = {
        "cost = 9e999, unit_minutes = -9e999",
        "units = 9223372036854775807",
        "units = 'seven', imported = 2.5",
        "end_offset = 2147483648, start_offset = 'east'",
        "start_local = CAST('2026-01-01T00:00:00' AS BLOB)",
        "entry = CAST(X'726F771B5B326A0041' AS TEXT)",
        "entry = CAST(X'66C0AF80E282' AS TEXT), dialer = X'70707064'",
        "entry = '=HYPERLINK(\"x\")', tariff = ' with \"quotes\", and a comma '",
        "reason = printf('%.*c', 10000000, 'x')",
        "reason = 'first' || char(13, 10) || 'second'",
        "bytes_received = -5, bytes_sent = 9e999",
        "bytes_received = 'lots', bytes_sent = 2.5",
        "bytes_received = 1e6, bytes_sent = X'31'",
        "line_pid = -4, line_boot = char(7), line_started = 'soon', line_uuid = 'u'",
    };
    {
        const QString name = QStringLiteral("absurd-streamed");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            int copied = 0;
            for (const char* set : absurd) {
                // Copies of rows spread over the history, so that they come in between.
                copied = (copied + 211) % 3000;
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO connections (start_local, start_offset, end_local,"
                                                  " end_offset, units, cost, currency, dialer, entry, outcome)"
                                                  " SELECT start_local, start_offset, end_local, end_offset, units,"
                                                  " cost, currency, dialer, entry, outcome FROM connections"
                                                  " WHERE id = %1").arg(copied + 1)));
                ASSERT_TRUE(q.exec(QStringLiteral("UPDATE connections SET %1 WHERE id = last_insert_rowid()")
                                       .arg(QString::fromLatin1(set))))
                    << set;
            }
            for (const char* end : {"'2026-1x-01T00:00:00'", "x'00'"})
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO connections (end_local, end_offset, units) VALUES (%1, 0, 1)")
                                       .arg(QString::fromLatin1(end))));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QList<HistoryRecord> read, streamed;
    QString readNotice, streamedNotice;
    QStringList months;
    {
        SqliteHistoryStore store(path());
        read = store.all();
        readNotice = store.takeNotice();
        months = store.months();
    }
    SqliteHistoryStore store(path());
    EXPECT_TRUE(store.forEachRow(QString(), [&streamed](const HistoryRecord& r) {
        streamed.append(r);
        return true;
    }));
    streamedNotice = store.takeNotice();
    ASSERT_EQ(read.size(), 3000 + int(std::size(absurd)));
    EXPECT_EQ(streamed.size(), read.size());
    for (int i = 0; i < std::min(read.size(), streamed.size()); ++i)
        EXPECT_EQ(streamed[i], read[i]) << "row " << i << ", id " << read[i].id;
    EXPECT_TRUE(readNotice.contains(QStringLiteral("readable end: 2."))) << readNotice.toStdString();
    EXPECT_EQ(streamedNotice, readNotice);

    ASSERT_GT(months.size(), 3);
    for (const QString& m : months) {
        QList<HistoryRecord> inMonth;
        store.forEachRow(m, [&inMonth](const HistoryRecord& r) {
            inMonth.append(r);
            return true;
        });
        EXPECT_EQ(inMonth, store.month(m)) << m.toStdString();
    }

    // The file the export writes is the CSV of the window's rows, byte for byte.
    const QString out = dir.filePath(QStringLiteral("all.csv"));
    ASSERT_EQ(exportHistory(store, out, QString()), QString());
    const QByteArray csv = contents(out);
    EXPECT_GT(csv.size(), 4 * 64 * 1024) << "not enough rows for several blocks";
    EXPECT_TRUE(csv == historyCsv(read)) << "the export differs from the rows read";
    const QString month = *std::find_if(months.begin(), months.end(), isMonthText);
    ASSERT_EQ(exportHistory(store, out, month), QString());
    EXPECT_TRUE(contents(out) == historyCsv(store.month(month)));

    // Stopped by the one it hands rows to: no more rows, and false.
    int handed = 0;
    EXPECT_FALSE(store.forEachRow(QString(), [&handed](const HistoryRecord&) { return ++handed < 10; }));
    EXPECT_EQ(handed, 10);
}

// The export meets the damage part way, with rows already written out: it
// reads on in the new history from where it was, so that each row that can
// still be had is written once, none twice.
TEST_F(HistoryOddFilesTest, AStreamedReadGoesOnPastADamagedPageGivingEachRowOnce)
{
    constexpr int kRows = 4000;
    QByteArray file;
    std::set<int> lost;
    damageHistory(kRows, file, lost);
    if (HasFatalFailure())
        return;

    SqliteHistoryStore store(path());
    std::vector<int> streamed;
    store.forEachRow(QString(), [&streamed](const HistoryRecord& r) {
        streamed.push_back(r.entry.mid(4).toInt());
        return true;
    });
    ASSERT_FALSE(store.movedAsideTo().isEmpty()) << "the damage was not met";
    const QString notice = store.takeNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("%1 connections").arg(kRows - int(lost.size()))))
        << notice.toStdString();

    EXPECT_TRUE(std::is_sorted(streamed.begin(), streamed.end()));
    EXPECT_EQ(std::adjacent_find(streamed.begin(), streamed.end()), streamed.end()) << "a row handed twice";
    std::vector<int> kept;
    for (const HistoryRecord& r : store.all())
        kept.push_back(r.entry.mid(4).toInt());
    EXPECT_EQ(streamed, kept) << "not the rows the new history holds";
    EXPECT_EQ(int(streamed.size()), kRows - int(lost.size()));
}

// The window's export off its thread meets a damaged page part way: it
// gives up, leaving nothing behind, and the store's own export (which moves
// the file aside and reads on in the new one) writes what can still be had.
TEST_F(HistoryOddFilesTest, TheWindowsExportMeetingDamageIsFinishedByTheStore)
{
    constexpr int kRows = 4000;
    makeHistory(kRows);
    QByteArray file = contents(path());
    // One page of early rows: the months (read from the index of end times)
    // and the newest month, which the window shows first, are whole.
    const int total = int(file.size() / kPage);
    int page = total / 5;
    while (page < total && rowsIn(file, {page}).empty())
        ++page;
    ASSERT_LT(page, total);
    const std::set<int> lost = rowsIn(file, {page});
    file.replace(qsizetype(page) * kPage, kPage, QByteArray(kPage, '\xA5'));
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(file), file.size());
    }

    SqliteHistoryStore store(path());
    FakeUiHost ui;
    HistoryWindow w(store, ui);
    ASSERT_TRUE(store.movedAsideTo().isEmpty()) << "the window met the damage before the export";
    const QString out = dir.filePath(QStringLiteral("all.csv"));
    w.setFileChooser([&out](QWidget*, const QString&) { return out; });
    w.cmdExportAll->click();
    ASSERT_TRUE(w.isExporting());
    QElapsedTimer t;
    t.start();
    while (w.isExporting() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(w.isExporting());

    EXPECT_FALSE(store.movedAsideTo().isEmpty()) << "the store did not recover the file";
    EXPECT_TRUE(ui.boxes.isEmpty());
    const QList<HistoryRecord> kept = store.all();
    EXPECT_EQ(int(kept.size()), kRows - int(lost.size()));
    EXPECT_TRUE(contents(out) == historyCsv(kept)) << "not what the store kept";
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".korrin-export-*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "the worker's new file was left behind";
}

} // namespace
} // namespace korrin
