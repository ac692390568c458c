// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

class QFileSystemWatcher;
class QTimer;

#include "history/historyrow.h"
#include "history/historystore.h"
#include "platform/processmark.h"
#include "platform/notice.h"
#include "storage/backgroundsync.h"

namespace korrin {

// The history in an SQLite file (WAL, one transaction per row, schema version
// in user_version). A row is synced to the disk just after add() returns, by
// a thread of its own. Rows another program adds to the same file emit
// rowsAdded() too. A damaged file is moved aside, never deleted, and a new
// one is started holding every row that could still be read from it. The
// file must be a plain file of this user: anything else in its place (a link
// above all) is moved aside, never followed or changed; so is a side file
// (-wal, -shm, -journal) that is not, the database staying. A file without
// write permission is read, never written. The folder is made private
// (0700); one that is not this user's is not used at all.
class SqliteHistoryStore : public HistoryStore {
public:
    static constexpr int kSchemaVersion = 4;

    // ${XDG_DATA_HOME:-~/.local/share}/kandrel/history.sqlite
    static QString defaultPath();

    explicit SqliteHistoryStore(const QString& path = defaultPath());
    ~SqliteHistoryStore() override;
    SqliteHistoryStore(const SqliteHistoryStore&) = delete;
    SqliteHistoryStore& operator=(const SqliteHistoryStore&) = delete;

    bool add(const HistoryRecord& record) override;
    QStringList months() override;
    QList<HistoryRecord> month(const QString& month) override;
    QList<HistoryRecord> all() override;
    bool forEachRow(const QString& month, const std::function<bool(const HistoryRecord&)>& each) override;
    bool forEachRowView(const QString& month, const std::function<bool(const HistoryRowView&)>& each) override;
    bool importLog(const QList<LogRecord>& records) override;
    qint64 saveRunning(const HistoryRecord& record, qint64 id) override;
    bool finishRunning(qint64 id, const HistoryRecord& record) override;
    int closeInterrupted() override;
    QList<HistoryRecord> leftLines() override;
    bool settleLeftLine(qint64 id, const QString& reason) override;
    qint64 bytesBetween(const QDateTime& from, const QDateTime& to, qint64 except = 0) override;
    QString takeNotice() override;

    // saveRunning() as the process `by`: how a row of another korrin is made.
    qint64 saveRunningAs(const HistoryRecord& record, qint64 id, const ProcessMark& by);

    // Many rows in one transaction, for generated histories; false and
    // nothing written when one of them cannot be.
    bool addBatch(const QList<HistoryRecord>& records);

    // Returns once every row added so far is on the disk.
    void flush();

    // Ended rows another program's lock kept out of the file: they wait in
    // memory and in the journal beside it, and are written when it is free.
    int pendingRows() const { return int(pending_.size()); }
    QString journalPath() const { return path_ + QStringLiteral(".pending"); }
    // Writes the waiting rows now if the file is free; true when none wait.
    bool retryPending();
    // How long a row may wait before the user is told.
    void setPendingPatience(int ms) { patienceMs_ = ms; }

    bool isOpen() const { return open_; }
    // Opened for reading only: the file has no write permission.
    bool isReadOnly() const { return readOnly_; }
    QString path() const { return path_; }
    // Where a damaged file was put, when one was.
    QString movedAsideTo() const { return movedAside_; }

private:
    enum class Result { Ok, Damaged, Busy, Failed, Newer };
    void openOrRecover();
    // Looks at what stands at the path and beside it before SQLite opens
    // anything: moves aside what is not a plain file of this user, makes the
    // file if there is none, and learns whether it may be written. False
    // when the history cannot be used at all (lastError_ says why).
    bool prepareFile();
    void setSideFilesAside();
    Result tryOpen();
    // Moves the file aside, starts a new one and copies into it every row
    // the old one still gives; the notice says `why` and how many were kept.
    bool startAfresh(const QString& why, bool damaged);
    // Rows and marks of the file put aside, read past damaged pages; how many
    // rows were copied.
    int salvage(const QString& from);
    bool writable() const { return open_ && !readOnly_; }
    Result migrate();
    void close();
    bool moveAside();
    Result classify() const;
    bool insertRow(const HistoryRecord& record, const ProcessMark* running = nullptr);
    // Writes a row in place, with its running mark (none: an ended row);
    // false when it failed, and `found` false when there is no such row.
    bool updateRow(qint64 id, const HistoryRecord& record, const ProcessMark* running, bool& found);
    void setNotice(const QString& text);
    struct Pending {
        qint64 running = 0;
        HistoryRecord record;
    };
    // Writes one ended connection (its running row, if any); false with
    // lastCode_ set when it could not be.
    bool writeEnded(qint64 id, const HistoryRecord& record, bool checkTwice);
    // Keeps a row the lock kept out, in memory and in the journal.
    void keepPending(qint64 id, const HistoryRecord& record);
    void saveJournal();
    void loadJournal();
    // Has the write-ahead log synced, off the event loop.
    void durable();
    void watchOthers();
    QString walPath() const;
    qint64 dataVersion();
    QList<HistoryRecord> select(HistoryRowReader::Rows rows, const QString& from = {}, const QString& to = {},
                                int expected = 0, bool retried = false);
    // The bounds of month() for a read of rows; false when it is no month.
    static bool monthBounds(const QString& month, QString& from, QString& to);
    // Tells once of rows read with values that make no sense.
    void tellOdd(const HistoryRowReader::Counts& counts);
    QSqlError readError() const;
    // Moves a damaged file aside and starts a new one; false when the error
    // was not damage or no new file could be started.
    bool recoverFrom(const QSqlError& error);

    QString path_;
    QString connection_;
    QSqlDatabase db_;
    std::unique_ptr<QSqlQuery> insert_;
    // Rows are read on a connection of their own, read only.
    HistoryRowReader reader_;
    bool open_ = false;
    bool readOnly_ = false;
    QString movedAside_;
    QString notice_;
    bool toldOdd_ = false;
    NoticeOnce told_;
    QString lastError_;
    QString lastCode_;
    QFileSystemWatcher* watcher_ = nullptr;
    qint64 dataVersion_ = -1;
    QList<Pending> pending_;
    QTimer* retry_ = nullptr;
    qint64 pendingSince_ = 0;
    int patienceMs_ = 60000;
    bool toldPending_ = false;
    BackgroundSync sync_;
};

} // namespace korrin
