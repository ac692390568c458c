// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Where the export goes: what stands at the path given decides whether it is
// replaced, written into or refused. Real files, links, pipes, terminals and
// device nodes; another user's files are made as root, skipped otherwise.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "history/historyexport.h"
#include "history/historyrules.h"
#include "history/sqlitehistorystore.h"

namespace korrin {
namespace {

constexpr uid_t kOtherUser = 65534;
const QByteArray kCsv = "start,end\r\n2026-12-16T12:00:00Z,2026-12-16T12:09:40Z\r\n";
const QByteArray kVictim = "the victim's own text\n";

QByteArray enc(const QString& s) { return QFile::encodeName(s); }

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes, mode_t mode = 0600)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(enc(path).constData(), mode), 0);
}

struct stat lstatOf(const QString& path)
{
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class HistoryExportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(HistoryExportTest, NewAndOwnPlainFilesAreReplacedWhole)
{
    // Nothing there: a new file, with the mode a redirection would give it.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(writeExport(at("new.csv"), kCsv), QString());
    ::umask(mask);
    EXPECT_EQ(contents(at("new.csv")), kCsv);
    EXPECT_EQ(lstatOf(at("new.csv")).st_mode & 07777, 0644u);

    // An existing file of ours, longer than the export: replaced by a new
    // inode (never seen half written), its mode kept.
    put(at("old.csv"), QByteArray(100000, 'o'), 0640);
    const ino_t before = lstatOf(at("old.csv")).st_ino;
    EXPECT_EQ(writeExport(at("old.csv"), kCsv), QString());
    EXPECT_EQ(contents(at("old.csv")), kCsv);
    EXPECT_NE(lstatOf(at("old.csv")).st_ino, before);
    EXPECT_EQ(lstatOf(at("old.csv")).st_mode & 07777, 0640u);

    // A relative name lands in the current folder.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString error = writeExport(QStringLiteral("relative.csv"), kCsv);
    QDir::setCurrent(cwd);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(contents(at("relative.csv")), kCsv);

    EXPECT_EQ(entries(dir.path()), (QStringList{"new.csv", "old.csv", "relative.csv"})) << "a temporary file was left";
}

// The user's own link, as a dotfiles setup makes: what it leads to is
// replaced in its own folder, and the link stays a link.
TEST_F(HistoryExportTest, OwnLinkLeadsToItsTargetWhichIsReplaced)
{
    ASSERT_TRUE(QDir().mkpath(at("real")));
    put(at("real/history.csv"), "old", 0600);
    ASSERT_EQ(::symlink("real/history.csv", enc(at("relative-link")).constData()), 0);
    ASSERT_EQ(::symlink("relative-link", enc(at("link-to-link")).constData()), 0);
    EXPECT_EQ(writeExport(at("link-to-link"), kCsv), QString());
    EXPECT_EQ(contents(at("real/history.csv")), kCsv);
    EXPECT_TRUE(S_ISLNK(lstatOf(at("relative-link")).st_mode));
    EXPECT_TRUE(S_ISLNK(lstatOf(at("link-to-link")).st_mode));
    EXPECT_EQ(entries(at("real")), QStringList{"history.csv"});
}

// A pipe is written into, while a reader process reads it, and stays a pipe;
// a reader that stops early is an error, not the end of the program.
TEST_F(HistoryExportTest, PipeIsWrittenIntoNotReplaced)
{
    ASSERT_EQ(::mkfifo(enc(at("fifo")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", enc(at("link-to-fifo")).constData()), 0);
    for (const char* name : {"fifo", "link-to-fifo"}) {
        SCOPED_TRACE(name);
        QProcess reader;
        reader.start(QStringLiteral("cat"), {at("fifo")});
        ASSERT_TRUE(reader.waitForStarted());
        EXPECT_EQ(writeExport(at(name), kCsv), QString());
        ASSERT_TRUE(reader.waitForFinished(5000));
        EXPECT_EQ(reader.readAllStandardOutput(), kCsv);
        EXPECT_TRUE(S_ISFIFO(lstatOf(at("fifo")).st_mode));
    }

    QProcess quitter;
    quitter.start(QStringLiteral("head"), {QStringLiteral("-c1"), at("fifo")});
    ASSERT_TRUE(quitter.waitForStarted());
    const QString error = writeExport(at("fifo"), QByteArray(4 << 20, 'x'));
    EXPECT_TRUE(error.contains(QStringLiteral("Broken pipe"))) << error.toStdString();
    quitter.waitForFinished(5000);
    EXPECT_TRUE(S_ISFIFO(lstatOf(at("fifo")).st_mode));
}

TEST_F(HistoryExportTest, TerminalIsWrittenIntoNotReplaced)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    // Raw, so that the terminal hands the bytes on as they are.
    const int keep = ::open(enc(slave).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    termios tio {};
    ::tcgetattr(keep, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(keep, TCSANOW, &tio);

    EXPECT_EQ(writeExport(slave, kCsv), QString());
    QByteArray got;
    while (got.size() < kCsv.size()) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 5000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    EXPECT_EQ(got, kCsv);
    EXPECT_TRUE(S_ISCHR(lstatOf(slave).st_mode));
    ::close(keep);
    ::close(master);
}

// A device node stays what it is. As root, the node is one of the test's
// own: a fault would otherwise replace the machine's /dev/null.
TEST_F(HistoryExportTest, DeviceNodesAreWrittenIntoNotReplaced)
{
    QString node = QStringLiteral("/dev/null");
    if (::geteuid() == 0) {
        node = at("null");
        ASSERT_EQ(::mknod(enc(node).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
        ASSERT_EQ(::symlink(enc(node).constData(), enc(at("link-to-null")).constData()), 0);
        EXPECT_EQ(writeExport(at("link-to-null"), kCsv), QString());
    }
    EXPECT_EQ(writeExport(node, kCsv), QString());
    const struct stat st = lstatOf(node);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

// What must not be written or replaced: refused with a reason, and found
// afterwards exactly as it was, as is what a link pointed at.
TEST_F(HistoryExportTest, WhatIsNotTheUsersToReplaceIsRefusedAndLeftAsItWas)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const QString& target, const QString& victim)> make;
        const char* reason;
    };
    const auto lchownOther = [](const QString& p) {
        ASSERT_EQ(::lchown(enc(p).constData(), kOtherUser, kOtherUser), 0);
    };
    const Case cases[] = {
        {"a folder", false, [](const QString& t, const QString&) { ASSERT_TRUE(QDir().mkpath(t)); }, "is a folder"},
        {"a link to nothing", false,
         [](const QString& t, const QString& v) { ASSERT_EQ(::symlink(enc(v + "-gone").constData(), enc(t).constData()), 0); },
         "does not exist"},
        {"a link by another user to the user's file", true,
         [&](const QString& t, const QString& v) {
             ASSERT_EQ(::symlink(enc(v).constData(), enc(t).constData()), 0);
             lchownOther(t);
         },
         "link made by another user"},
        {"a link by another user to their own file", true,
         [&](const QString& t, const QString& v) {
             lchownOther(v);
             ASSERT_EQ(::symlink(enc(v).constData(), enc(t).constData()), 0);
             lchownOther(t);
         },
         "link made by another user"},
        {"the user's link to another user's file", true,
         [&](const QString& t, const QString& v) {
             lchownOther(v);
             ASSERT_EQ(::symlink(enc(v).constData(), enc(t).constData()), 0);
         },
         "belongs to another user"},
        {"another user's file", true,
         [&](const QString& t, const QString&) {
             put(t, kVictim, 0666);
             lchownOther(t);
         },
         "belongs to another user"},
        {"another user's pipe", true,
         [&](const QString& t, const QString&) {
             ASSERT_EQ(::mkfifo(enc(t).constData(), 0666), 0);
             lchownOther(t);
         },
         "belongs to another user"},
        {"a disk", true,
         [](const QString& t, const QString&) {
             ASSERT_EQ(::mknod(enc(t).constData(), S_IFBLK | 0600, makedev(7, 200)), 0);
         },
         "is a disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue;
        QTemporaryDir d;
        const QString target = d.filePath(QStringLiteral("export.csv"));
        const QString victim = d.filePath(QStringLiteral("victim"));
        put(victim, kVictim, 0644);
        c.make(target, victim);
        const struct stat before = lstatOf(target);
        const QStringList listed = entries(d.path());

        const QString error = writeExport(target, kCsv);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(target)) << "names the file: " << error.toStdString();
        EXPECT_EQ(contents(victim), kVictim);
        const struct stat after = lstatOf(target);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(entries(d.path()), listed) << "something was made or left beside it";
    }
    if (!root)
        GTEST_SKIP() << "the cases with another user's files need root";
}

// A name for a descriptor of this process is that descriptor: a shell's
// redirection to a plain file is written into, not replaced beside it.
TEST_F(HistoryExportTest, NamesOfDescriptorsWriteIntoThem)
{
    put(at("redirected"), "", 0600);
    const int fd = ::open(enc(at("redirected")).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 3);
    const ino_t inode = lstatOf(at("redirected")).st_ino;
    for (const QString& name : {QStringLiteral("/dev/fd/%1"), QStringLiteral("/proc/self/fd/%1")})
        EXPECT_EQ(writeExport(name.arg(fd), kCsv), QString()) << name.toStdString();
    ::close(fd);
    EXPECT_EQ(contents(at("redirected")), kCsv + kCsv);
    EXPECT_EQ(lstatOf(at("redirected")).st_ino, inode);
    EXPECT_TRUE(writeExport(QStringLiteral("/dev/fd/%1").arg(fd), kCsv).contains(QStringLiteral("Bad file descriptor")));
}

// The history goes out in blocks as it is read: a file that fills up part
// way is not left behind half written, and what it was to replace stays as
// it was; a device that takes nothing says so.
TEST_F(HistoryExportTest, AnExportThatCannotBeWrittenWholeLeavesNothingHalfWritten)
{
    const QString history = at("kandrel/history.sqlite");
    SqliteHistoryStore store(history);
    QList<HistoryRecord> rows;
    for (int i = 0; i < 3000; ++i) {
        HistoryRecord r;
        r.end = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600).addSecs(i * 600);
        r.start = r.end.addSecs(-300);
        r.units = 2;
        r.entry = QStringLiteral("a connection of some length, %1").arg(i);
        rows.append(r);
    }
    ASSERT_TRUE(store.addBatch(rows));
    store.flush();
    put(at("old.csv"), kVictim);
    const QStringList before = entries(dir.path());

    // Files of this process may grow to 100 kB; past it write(2) fails.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{100 * 1024, limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = exportHistory(store, at("old.csv"), QString());
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << error.toStdString();
    EXPECT_EQ(contents(at("old.csv")), kVictim);
    EXPECT_EQ(entries(dir.path()), before) << "a part of the export was left behind";

    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        const QString full = exportHistory(store, QStringLiteral("/dev/full"), QString());
        EXPECT_TRUE(full.contains(QStringLiteral("/dev/full cannot be written: No space left on device")))
            << full.toStdString();
    }
    ASSERT_EQ(exportHistory(store, at("old.csv"), QString()), QString());
    EXPECT_EQ(contents(at("old.csv")), historyCsv(store.all()));
}

// The export writes rows as they are read, without the QDateTime and
// QString the window makes of them: times by their digits, plain ASCII as
// it stands. Both must come out as Qt's own types would have them, for
// times at the edges of what QDateTime takes and for texts on either side
// of what is quoted, marked or cut.
TEST_F(HistoryExportTest, RowsAreWrittenAsTheWindowReadsThem)
{
    struct Time {
        const char* local;
        qint64 offset;
    };
    const Time times[] = {
        {"2026-07-04T12:30:15", 7200},  {"2026-07-04T24:00:00", 0},     {"2026-07-04T23:60:00", 3600},
        {"2026-07-04T23:59:60", -3600}, {"2026-02-29T00:00:00", 0},     {"2024-02-29T08:00:00", 19800},
        {"0000-01-01T00:00:00", 0},     {"0001-01-01T00:00:00", -36000}, {"9999-12-31T23:59:59", 50400},
        {"2026-07-04T12:00:00", 50401}, {"2026-07-04T12:00:00", -64800}, {"2026-07-04T12:00:00", 64801},
        {"2026-07-04T12:00:00", 3599},  {"2026-13-01T00:00:00", 0},     {"2026-07-04 12:00:00", 0},
        {"2026-07-04T12:0x:00", 0},
    };
    const char* const texts[] = {
        "plain",  "=1+1", "+1",   "-",     "@x",    " lead", "trail ", " =x",       "= x ",  "a,b",
        "a\"b\"", "\"",   ",",    "'q",    "~}|{",  "tab\there", "del\x7f", "äöü",   "x",
    };
    const QString history = at("kandrel/history.sqlite");
    {
        SqliteHistoryStore store(history);
        QList<HistoryRecord> rows;
        for (int i = 0; i < int(std::size(times)) + int(std::size(texts)) + 2; ++i) {
            HistoryRecord r;
            r.end = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60);
            r.units = 1;
            rows.append(r);
        }
        ASSERT_TRUE(store.addBatch(rows));
        store.flush();
    }
    const QString name = QStringLiteral("export-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(history);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        int id = 1;
        for (const Time& t : times) {
            q.prepare(QStringLiteral("UPDATE connections SET end_local = ?, end_offset = ?, start_local = ?,"
                                     " start_offset = ? WHERE id = ?"));
            q.addBindValue(QString::fromLatin1(t.local));
            q.addBindValue(t.offset);
            q.addBindValue(QString::fromLatin1(t.local));
            q.addBindValue(t.offset);
            q.addBindValue(id++);
            ASSERT_TRUE(q.exec()) << t.local;
        }
        for (const char* text : texts) {
            q.prepare(QStringLiteral("UPDATE connections SET entry = ?, tariff = ?, reason = ? WHERE id = ?"));
            for (int i = 0; i < 3; ++i)
                q.addBindValue(QString::fromUtf8(text));
            q.addBindValue(id++);
            ASSERT_TRUE(q.exec()) << text;
        }
        // Just short of the cut and just past it, in each kind of text.
        q.prepare(QStringLiteral("UPDATE connections SET entry = ?, reason = ? WHERE id = ?"));
        q.addBindValue(QString(kMaxHistoryName, u'n'));
        q.addBindValue(QString(kMaxHistoryReason, u'r'));
        q.addBindValue(id++);
        ASSERT_TRUE(q.exec());
        q.prepare(QStringLiteral("UPDATE connections SET entry = ?, reason = ? WHERE id = ?"));
        q.addBindValue(QString(kMaxHistoryName + 1, u'n'));
        q.addBindValue(QString(kMaxHistoryReason + 1, u'r'));
        q.addBindValue(id++);
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    SqliteHistoryStore store(history);
    const QList<HistoryRecord> read = store.all();
    int readable = int(std::size(texts)) + 2;
    // Each time as QDateTime makes it of the same digits, and an offset no
    // clock has read as UTC.
    for (const Time& t : times) {
        const QString s = QString::fromLatin1(t.local);
        auto n = [&s](int from, int size) { return s.mid(from, size).toInt(); };
        const int offset = std::abs(t.offset) <= 18 * 3600 ? int(t.offset) : 0;
        // Digits where a time has them, anything else between them.
        bool digits = s.size() == 19;
        for (int i = 0; i < s.size(); ++i)
            digits = digits && (i == 4 || i == 7 || i == 10 || i == 13 || i == 16) != s[i].isDigit();
        const QDateTime expected = !digits ? QDateTime()
            : QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)), Qt::OffsetFromUTC, offset);
        const bool found = std::any_of(read.begin(), read.end(), [&](const HistoryRecord& r) {
            return r.start == expected && r.end == expected && r.start.offsetFromUtc() == offset;
        });
        EXPECT_EQ(found, expected.isValid()) << t.local << " " << t.offset;
        readable += expected.isValid();
    }
    EXPECT_EQ(read.size(), readable) << "rows without a time of their end are left out, no other";

    const QString out = at("rows.csv");
    ASSERT_EQ(exportHistory(store, out, QString()), QString());
    const QByteArray csv = contents(out);
    EXPECT_TRUE(csv == historyCsv(read)) << "the export differs from the rows read";
    // And the texts as csvText has them, which the record's CSV uses too.
    for (const HistoryRecord& r : read) {
        if (!r.entry.isEmpty()) {
            EXPECT_TRUE(csv.contains(',' + csvText(r.entry).toUtf8() + ',')) << r.entry.toStdString();
        }
    }
}

TEST(MonthText, OnlyAMonthWithNothingAroundIt)
{
    for (const char* good : {"2026-11", "0001-01", "9999-12"})
        EXPECT_TRUE(isMonthText(QString::fromLatin1(good))) << good;
    for (const char* bad : {"2026-11\n", "\n2026-11", "2026-11 ", "0000-01", "2026-13", "2026-00", "2026-1", "26-11", ""})
        EXPECT_FALSE(isMonthText(QString::fromLatin1(bad))) << bad;
}

// The export off the store's thread writes what the store's export writes,
// by the same rules for the path; what only the store can deal with is
// handed back with nothing left behind.
TEST_F(HistoryExportTest, ExportOffTheStoresThreadWritesTheSameOrHandsBack)
{
    const QString history = at("kandrel/history.sqlite");
    {
        SqliteHistoryStore store(history);
        QList<HistoryRecord> rows;
        for (int i = 0; i < 3000; ++i) {
            HistoryRecord r;
            r.end = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600).addSecs(qint64(i) * 3000);
            r.start = r.end.addSecs(-600);
            r.units = i % 7;
            r.cost = i % 7 * 10;
            r.currency = QStringLiteral("Pence");
            r.entry = QStringLiteral("row, \"%1\"").arg(i);
            r.outcome = QStringLiteral("up");
            rows.append(r);
        }
        ASSERT_TRUE(store.addBatch(rows));
    }
    // A row with a byte count no connection has: read, it is mended, which
    // the store tells the user of.
    const QString odd = at("odd/history.sqlite");
    SqliteHistoryStore oddStore(odd);
    {
        HistoryRecord r;
        r.end = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
        r.start = r.end.addSecs(-600);
        r.outcome = QStringLiteral("up");
        ASSERT_TRUE(oddStore.addBatch({r, r, r}));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("export-odd"));
        db.setDatabaseName(odd);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE connections SET bytes_received = -5 WHERE id = 2")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("export-odd"));

    SqliteHistoryStore store(history);
    ASSERT_TRUE(store.isOpen());
    const QString notADatabase = at("not-a-database");
    put(notADatabase, QByteArray(8192, 'x'));
    ASSERT_EQ(::mkfifo(enc(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(at("folder")));

    using End = ExportRun::End;
    const struct {
        const char* what;
        QString path;
        QString month;
        QString history;
        bool cancelled;
        End end;
    } cases[] = {
        {"everything", at("all.csv"), {}, history, false, End::Done},
        {"a month", at("month.csv"), QStringLiteral("2026-02"), history, false, End::Done},
        {"a month without rows", at("empty.csv"), QStringLiteral("2030-01"), history, false, End::Done},
        {"not a month", at("bad.csv"), QStringLiteral("2026-13"), history, false, End::Done},
        {"a folder", at("folder"), {}, history, false, End::Done},
        {"no such folder", at("no/such/x.csv"), {}, history, false, End::Done},
        // Nobody reads the pipe: opened, it would wait here for ever.
        {"a pipe", at("fifo"), {}, history, false, End::HandBack},
        {"standard output", QStringLiteral("-"), {}, history, false, End::HandBack},
        {"a history that cannot be read", at("unread.csv"), {}, notADatabase, false, End::HandBack},
        {"a history with a row to mend", at("odd.csv"), {}, odd, false, End::HandBack},
        {"cancelled", at("cancelled.csv"), {}, history, true, End::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = entries(dir.path());
        const std::atomic<bool> cancel{c.cancelled};
        const ExportRun run = exportHistoryFile(enc(c.history), c.path, c.month, cancel);
        EXPECT_EQ(run.end, c.end);
        if (c.end != End::Done) {
            EXPECT_TRUE(run.error.isEmpty());
            EXPECT_EQ(entries(dir.path()), before) << "something was left behind";
            continue;
        }
        // The store's own export: the same bytes, or the same refusal.
        const QString other = run.error.isEmpty() ? c.path + QStringLiteral(".store") : c.path;
        const QByteArray ours = contents(c.path);
        const QString error = exportHistory(store, other, c.month);
        EXPECT_EQ(run.error, error);
        if (error.isEmpty()) {
            EXPECT_EQ(ours, contents(other));
            EXPECT_GT(ours.count("\r\n"), 0);
        }
    }
    EXPECT_EQ(contents(at("all.csv")), historyCsv(store.all()));
    EXPECT_EQ(contents(at("month.csv")), historyCsv(store.month(QStringLiteral("2026-02"))));
    EXPECT_TRUE(store.movedAsideTo().isEmpty());
}

} // namespace
} // namespace korrin
