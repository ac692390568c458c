// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history while another program holds its write lock: an ended
// connection is kept beside the file at once, never waited for, and written
// exactly once when the lock is gone, also by the next start.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "history/sqlitehistorystore.h"
#include "testsupport.h"

namespace korrin {
namespace {

// The sqlite3 tool in a process of its own, holding the write lock until told.
class Locker {
public:
    explicit Locker(const QString& path)
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (tool.isEmpty())
            return;
        p_.start(tool, {path});
        if (!p_.waitForStarted(5000))
            return;
        p_.write("BEGIN IMMEDIATE;\nINSERT INTO meta (key, value) VALUES ('locker', 'x');\n.print locked\n");
        QByteArray out;
        while (!out.contains("locked") && p_.waitForReadyRead(5000))
            out += p_.readAllStandardOutput();
        held_ = out.contains("locked");
    }
    ~Locker() { release(); }
    bool held() const { return held_; }
    // Its row is rolled back: only the store's own rows are counted.
    void release()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.write("ROLLBACK;\n.quit\n");
        p_.closeWriteChannel();
        if (!p_.waitForFinished(5000))
            p_.kill();
        held_ = false;
    }

private:
    QProcess p_;
    bool held_ = false;
};

int rowsWithUnits(const QString& path, int units)
{
    static int n = 0;
    const QString name = QStringLiteral("busy-count-%1").arg(++n);
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM connections WHERE units = %1 AND outcome IS NOT 'running'")
                           .arg(units))
                && q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

HistoryRecord ended(int units)
{
    HistoryRecord r;
    r.start = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    r.end = r.start.addSecs(580);
    r.plannedEnd = r.start.addSecs(900);
    r.units = units;
    r.unitMinutes = 3;
    r.tariff = QStringLiteral("standard");
    r.chargePerUnit = 12.5;
    r.cost = units * 12.5;
    r.currency = QStringLiteral("Pence");
    r.dialer = QStringLiteral("pppd");
    r.entry = QStringLiteral("MyConnection");
    r.outcome = QStringLiteral("up");
    r.bytesReceived = (qint64(1) << 53) + 1;   // past what a double holds
    r.bytesSent = 7;
    return r;
}

struct HistoryBusy : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("kandrel/history.sqlite")); }
};

TEST_F(HistoryBusy, LockedFileKeepsTheRowAtOnceAndWritesItOnceWhenFree)
{
    SqliteHistoryStore store(path());
    ASSERT_TRUE(store.isOpen());
    Locker lock(path());
    ASSERT_TRUE(lock.held()) << "the sqlite3 tool could not take the lock";

    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(store.add(ended(5)));
    EXPECT_LT(took.elapsed(), 300) << "the add waited for the lock";
    EXPECT_EQ(store.pendingRows(), 1);
    EXPECT_EQ(rowsWithUnits(path(), 5), 0);
    const QFileInfo journal(store.journalPath());
    ASSERT_TRUE(journal.isFile());
    EXPECT_EQ(journal.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(store.journalPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Not told yet: a lock is usually gone in a moment.
    EXPECT_TRUE(store.takeNotice().isEmpty());

    // A second row while the first still waits waits behind it.
    took.restart();
    EXPECT_TRUE(store.add(ended(6)));
    EXPECT_LT(took.elapsed(), 300);
    EXPECT_EQ(store.pendingRows(), 2);

    QSignalSpy added(&store, &HistoryStore::rowsAdded);
    lock.release();
    // The store's own timer writes them, with no add to prompt it.
    ASSERT_TRUE(test::waitUntil([&] { return store.pendingRows() == 0; }, 10000));
    EXPECT_GE(added.count(), 1);
    EXPECT_EQ(rowsWithUnits(path(), 5), 1);
    EXPECT_EQ(rowsWithUnits(path(), 6), 1);
    EXPECT_FALSE(QFileInfo::exists(store.journalPath()));
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].bytesReceived, (qint64(1) << 53) + 1);
    EXPECT_EQ(rows[0].end, ended(5).end);
    EXPECT_EQ(rows[0].cost, 62.5);
    EXPECT_TRUE(store.takeNotice().isEmpty());
}

TEST_F(HistoryBusy, TheRunningRowBecomesTheEndedRecordOnceTheLockIsGone)
{
    SqliteHistoryStore store(path());
    HistoryRecord running = ended(3);
    const qint64 id = store.saveRunning(running, 0);
    ASSERT_GT(id, 0);
    {
        Locker lock(path());
        ASSERT_TRUE(lock.held());
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(store.finishRunning(id, ended(3)));
        EXPECT_LT(took.elapsed(), 300);
        EXPECT_EQ(store.pendingRows(), 1);
    }
    EXPECT_TRUE(store.retryPending());
    const QList<HistoryRecord> rows = store.all();
    ASSERT_EQ(rows.size(), 1) << "the running row and the ended record must be one";
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("up"));
}

TEST_F(HistoryBusy, TheJournalIsWrittenByTheNextStartAndNeverTwice)
{
    QByteArray kept;
    {
        SqliteHistoryStore store(path());
        Locker lock(path());
        ASSERT_TRUE(lock.held());
        EXPECT_TRUE(store.add(ended(8)));
        EXPECT_EQ(store.pendingRows(), 1);
        QFile j(store.journalPath());
        ASSERT_TRUE(j.open(QIODevice::ReadOnly));
        kept = j.readAll();
        // The store ends while the lock is still held: the row is only in the journal.
    }
    EXPECT_EQ(rowsWithUnits(path(), 8), 0);
    {
        SqliteHistoryStore again(path());
        EXPECT_EQ(again.pendingRows(), 0);
        EXPECT_EQ(rowsWithUnits(path(), 8), 1);
        EXPECT_FALSE(QFileInfo::exists(again.journalPath()));
    }
    // A crash after the row landed but before the journal was removed: the
    // next start finds the row there and does not add it again.
    {
        QFile j(path() + QStringLiteral(".pending"));
        ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        j.write(kept);
    }
    {
        SqliteHistoryStore third(path());
        EXPECT_EQ(third.pendingRows(), 0);
        EXPECT_FALSE(QFileInfo::exists(third.journalPath()));
    }
    EXPECT_EQ(rowsWithUnits(path(), 8), 1);
}

// korrin ends with its line up while another program holds the lock: the
// row waits in the journal with what finds the line again, and the next start
// still finds it.
TEST_F(HistoryBusy, ALineLeftUpWaitsInTheJournalWithWhatFindsIt)
{
    HistoryRecord left = ended(4);
    left.outcome = QStringLiteral("left running");
    left.line.process = {4242, QStringLiteral("9f1c2b4e-0000-4000-8000-000000000001"), 987654321};
    left.line.uuid = QStringLiteral("5e3a7c10-1111-4222-8333-444455556666");
    left.line.activePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/3");
    qint64 id = 0;
    {
        SqliteHistoryStore store(path());
        id = store.saveRunning(ended(4), 0);
        ASSERT_GT(id, 0);
        Locker lock(path());
        ASSERT_TRUE(lock.held());
        EXPECT_TRUE(store.finishRunning(id, left));
        EXPECT_EQ(store.pendingRows(), 1);
    }
    SqliteHistoryStore again(path());
    EXPECT_EQ(again.pendingRows(), 0);
    const QList<HistoryRecord> lines = again.leftLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].id, id) << "the running row became the left one";
    EXPECT_EQ(lines[0].line, left.line);
    EXPECT_EQ(again.all().size(), 1);
}

TEST_F(HistoryBusy, ARowStillWaitingAfterAWhileIsToldOnce)
{
    SqliteHistoryStore store(path());
    Locker lock(path());
    ASSERT_TRUE(lock.held());
    QSignalSpy waiting(&store, &HistoryStore::noticeWaiting);
    EXPECT_TRUE(store.add(ended(2)));
    EXPECT_FALSE(store.retryPending());
    EXPECT_EQ(waiting.count(), 0);
    EXPECT_TRUE(store.takeNotice().isEmpty());
    store.setPendingPatience(0);
    EXPECT_FALSE(store.retryPending());
    EXPECT_EQ(waiting.count(), 1);
    const QString notice = store.takeNotice();
    EXPECT_TRUE(notice.contains(store.journalPath())) << notice.toStdString();
    EXPECT_FALSE(store.retryPending());
    EXPECT_EQ(waiting.count(), 1) << "told once";
    lock.release();
    EXPECT_TRUE(store.retryPending());
    EXPECT_EQ(rowsWithUnits(path(), 2), 1);
}

TEST_F(HistoryBusy, AJournalThatIsNotOneIsKeptAsideAndTold)
{
    QDir().mkpath(dir.filePath(QStringLiteral("kandrel")));
    {
        QFile j(path() + QStringLiteral(".pending"));
        ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        j.write("not json");
    }
    SqliteHistoryStore store(path());
    EXPECT_EQ(store.pendingRows(), 0);
    EXPECT_FALSE(QFileInfo::exists(store.journalPath()));
    EXPECT_FALSE(store.takeNotice().isEmpty());
    EXPECT_EQ(store.all().size(), 0);
}

} // namespace
} // namespace korrin
