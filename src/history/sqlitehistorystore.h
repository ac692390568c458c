#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

class QFileSystemWatcher;

#include "history/historystore.h"
#include "history/processmark.h"
#include "platform/notice.h"
#include "storage/backgroundsync.h"

namespace korrin {

// The history in an SQLite file (WAL, one transaction per row, schema version
// in user_version). A row is synced to the disk just after add() returns, by
// a thread of its own. Rows another program adds to the same file emit
// rowsAdded() too. A file that cannot be opened or is damaged is moved aside,
// never deleted, and a new one is started. The folder is made private (0700);
// one that is not this user's is not used at all.
class SqliteHistoryStore : public HistoryStore {
public:
    static constexpr int kSchemaVersion = 3;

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
    bool importLog(const QList<LogRecord>& records) override;
    qint64 saveRunning(const HistoryRecord& record, qint64 id) override;
    bool finishRunning(qint64 id, const HistoryRecord& record) override;
    int closeInterrupted() override;
    qint64 bytesBetween(const QDateTime& from, const QDateTime& to, qint64 except = 0) override;
    QString takeNotice() override;

    // saveRunning() as the process `by`: how a row of another korrin is made.
    qint64 saveRunningAs(const HistoryRecord& record, qint64 id, const ProcessMark& by);

    // Many rows in one transaction, for generated histories; false and
    // nothing written when one of them cannot be.
    bool addBatch(const QList<HistoryRecord>& records);

    // Returns once every row added so far is on the disk.
    void flush();

    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    // Where a damaged file was put, when one was.
    QString movedAsideTo() const { return movedAside_; }

private:
    enum class Result { Ok, Damaged, Busy, Failed, Newer };
    void openOrRecover();
    Result tryOpen();
    Result migrate();
    void close();
    bool moveAside();
    Result classify() const;
    bool insertRow(const HistoryRecord& record, const ProcessMark* running = nullptr);
    // Writes a row in place, with its running mark (none: an ended row);
    // false when it failed, and `found` false when there is no such row.
    bool updateRow(qint64 id, const HistoryRecord& record, const ProcessMark* running, bool& found);
    void setNotice(const QString& text);
    // Has the write-ahead log synced, off the event loop.
    void durable();
    void watchOthers();
    QString walPath() const;
    qint64 dataVersion();
    QList<HistoryRecord> select(const QString& where, const QVariantList& binds, int expected = 0);
    // Moves a damaged file aside and starts a new one; false when the error
    // was not damage or no new file could be started.
    bool recoverFrom(const QSqlError& error);

    QString path_;
    QString connection_;
    QSqlDatabase db_;
    std::unique_ptr<QSqlQuery> insert_;
    bool open_ = false;
    QString movedAside_;
    QString notice_;
    NoticeOnce told_;
    QString lastError_;
    QString lastCode_;
    QFileSystemWatcher* watcher_ = nullptr;
    qint64 dataVersion_ = -1;
    BackgroundSync sync_;
};

} // namespace korrin
