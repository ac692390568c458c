// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/sqlitehistorystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QSqlError>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/textrules.h"
#include "storage/safefile.h"

namespace korrin {

namespace {

const QString kLocalFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Each step takes the file from the version before it to its own.
const char* const kSchemaV1[] = {
    "CREATE TABLE connections ("
    " id INTEGER PRIMARY KEY,"
    " start_local TEXT, start_offset INTEGER,"
    " end_local TEXT NOT NULL, end_offset INTEGER NOT NULL,"
    " planned_end_local TEXT, planned_end_offset INTEGER,"
    " units INTEGER NOT NULL,"
    " unit_minutes REAL, tariff TEXT, charge_per_unit REAL, cost REAL, currency TEXT,"
    " dialer TEXT, entry TEXT,"
    " imported INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX connections_end ON connections (end_local)",
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
};
// Version 2: what the dialer knows about the link.
const char* const kSchemaV2[] = {
    "ALTER TABLE connections ADD COLUMN outcome TEXT",
    "ALTER TABLE connections ADD COLUMN reason TEXT",
    "ALTER TABLE connections ADD COLUMN bytes_received INTEGER",
    "ALTER TABLE connections ADD COLUMN bytes_sent INTEGER",
};
// Version 3: a connection is written while it lasts, marked with the process
// that writes it, so that rows of a korrin that was killed can be told from
// those of one that still runs. The end column already has its index, which
// the sums of a data plan's cycle use.
const char* const kSchemaV3[] = {
    "ALTER TABLE connections ADD COLUMN running_pid INTEGER",
    "ALTER TABLE connections ADD COLUMN running_boot TEXT",
    "ALTER TABLE connections ADD COLUMN running_started INTEGER",
    "CREATE INDEX connections_running ON connections (id) WHERE outcome = 'running'",
};
// Version 4: the line korrin left up when it ended (pppd's process, pinned
// like the running mark; NetworkManager's profile and active connection), so
// that the next start can find it and ask about it once.
const char* const kSchemaV4[] = {
    "ALTER TABLE connections ADD COLUMN line_pid INTEGER",
    "ALTER TABLE connections ADD COLUMN line_boot TEXT",
    "ALTER TABLE connections ADD COLUMN line_started INTEGER",
    "ALTER TABLE connections ADD COLUMN line_uuid TEXT",
    "ALTER TABLE connections ADD COLUMN line_active TEXT",
    "CREATE INDEX connections_left ON connections (id) WHERE line_pid IS NOT NULL OR line_uuid IS NOT NULL",
};

const QString kRunning = QStringLiteral("running");

// How long a write waits for another program's lock: the window thread does
// the writing, and a connection's end must not stall the windows.
constexpr int kWriteWaitMs = 5;
// How often a damaged file is looked into past its damage, at most: a few
// dozen looks a damaged span, so enough for many, and never a hang on a file
// made to be endless.
constexpr int kSalvageLooks = 4096;
// How often rows the lock kept out are tried again while any wait.
constexpr int kRetryMs = 1000;
// The journal of waiting rows is small; anything bigger is not ours.
constexpr qint64 kMaxJournal = 4 * 1024 * 1024;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
const QString kInterrupted = QStringLiteral("interrupted");

QVariant localText(const QDateTime& t)
{
    return t.isValid() ? QVariant(t.toString(kLocalFormat)) : QVariant(QMetaType(QMetaType::QString));
}

QVariant offsetOf(const QDateTime& t)
{
    return t.isValid() ? QVariant(t.offsetFromUtc()) : QVariant(QMetaType(QMetaType::Int));
}

template <typename T>
QVariant opt(const std::optional<T>& v)
{
    return v ? QVariant::fromValue(*v) : QVariant(QMetaType::fromType<T>());
}

QVariant text(const QString& s)
{
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// The values of a row in the order of kWritten.
QVariantList rowValues(const HistoryRecord& r, const ProcessMark* running)
{
    const QVariant noInt(QMetaType::fromType<qint64>());
    return {
        localText(r.start), offsetOf(r.start), localText(r.end), offsetOf(r.end),
        localText(r.plannedEnd), offsetOf(r.plannedEnd), r.units, opt(r.unitMinutes), text(r.tariff),
        opt(r.chargePerUnit), opt(r.cost), text(r.currency), text(r.dialer), text(r.entry),
        text(r.outcome), text(r.reason), opt(r.bytesReceived), opt(r.bytesSent), r.imported ? 1 : 0,
        running ? QVariant(running->pid) : noInt,
        running ? text(running->boot) : text(QString()),
        running && running->started >= 0 ? QVariant(running->started) : noInt,
        r.line.process.pid > 0 ? QVariant(r.line.process.pid) : noInt,
        r.line.process.pid > 0 ? text(r.line.process.boot) : text(QString()),
        r.line.process.pid > 0 && r.line.process.started >= 0 ? QVariant(r.line.process.started) : noInt,
        text(r.line.uuid), text(r.line.activePath),
    };
}

const QStringList kWritten{
    QStringLiteral("start_local"), QStringLiteral("start_offset"), QStringLiteral("end_local"),
    QStringLiteral("end_offset"), QStringLiteral("planned_end_local"), QStringLiteral("planned_end_offset"),
    QStringLiteral("units"), QStringLiteral("unit_minutes"), QStringLiteral("tariff"),
    QStringLiteral("charge_per_unit"), QStringLiteral("cost"), QStringLiteral("currency"),
    QStringLiteral("dialer"), QStringLiteral("entry"), QStringLiteral("outcome"), QStringLiteral("reason"),
    QStringLiteral("bytes_received"), QStringLiteral("bytes_sent"), QStringLiteral("imported"),
    QStringLiteral("running_pid"), QStringLiteral("running_boot"), QStringLiteral("running_started"),
    QStringLiteral("line_pid"), QStringLiteral("line_boot"), QStringLiteral("line_started"),
    QStringLiteral("line_uuid"), QStringLiteral("line_active"),
};

QJsonValue jsonOf(const QVariant& v)
{
    if (v.isNull())
        return QJsonValue::Null;
    // Byte counts as text: a JSON number would round them past 2^53.
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    return QJsonValue::fromVariant(v);
}

QJsonObject journalRow(qint64 running, const HistoryRecord& r)
{
    const QVariantList values = rowValues(r, nullptr);
    QJsonObject o;
    o.insert(QStringLiteral("running_id"), QString::number(running));
    for (int i = 0; i < kWritten.size() && i < values.size(); ++i)
        o.insert(kWritten[i], jsonOf(values[i]));
    return o;
}

std::optional<double> jsonDouble(const QJsonValue& v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> jsonInt64(const QJsonValue& v)
{
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<HistoryRecord> fromJournal(const QJsonObject& o, qint64& running)
{
    auto at = [&](const char* key) { return o.value(QLatin1String(key)); };
    auto variant = [&](const char* key) { return at(key).isNull() ? QVariant() : at(key).toVariant(); };
    bool odd = false;
    HistoryRecord r;
    r.end = rowrules::fromLocal(variant("end_local"), variant("end_offset"), odd);
    if (!r.end.isValid() || !at("units").isDouble())
        return std::nullopt;
    r.start = rowrules::fromLocal(variant("start_local"), variant("start_offset"), odd);
    r.plannedEnd = rowrules::fromLocal(variant("planned_end_local"), variant("planned_end_offset"), odd);
    r.units = int(std::clamp(at("units").toDouble(), -2147483648.0, 2147483647.0));
    r.unitMinutes = jsonDouble(at("unit_minutes"));
    r.tariff = rowrules::textOf(at("tariff").toString(), kMaxHistoryName, false, odd);
    r.chargePerUnit = jsonDouble(at("charge_per_unit"));
    r.cost = jsonDouble(at("cost"));
    r.currency = rowrules::textOf(at("currency").toString(), kMaxHistoryName, false, odd);
    r.dialer = rowrules::textOf(at("dialer").toString(), kMaxHistoryName, false, odd);
    r.entry = rowrules::textOf(at("entry").toString(), kMaxHistoryName, false, odd);
    r.outcome = rowrules::textOf(at("outcome").toString(), kMaxHistoryName, false, odd);
    r.reason = rowrules::textOf(at("reason").toString(), kMaxHistoryReason, true, odd);
    r.bytesReceived = jsonInt64(at("bytes_received"));
    r.bytesSent = jsonInt64(at("bytes_sent"));
    r.imported = at("imported").toInt() != 0;
    r.line.process.pid = std::max<qint64>(0, jsonInt64(at("line_pid")).value_or(0));
    r.line.process.boot = rowrules::textOf(at("line_boot").toString(), kMaxHistoryName, false, odd);
    r.line.process.started = jsonInt64(at("line_started")).value_or(-1);
    r.line.uuid = rowrules::textOf(at("line_uuid").toString(), kMaxHistoryName, false, odd);
    r.line.activePath = rowrules::textOf(at("line_active").toString(), kMaxHistoryName, false, odd);
    running = jsonInt64(at("running_id")).value_or(0);
    return r;
}

} // namespace

QString historyEntryName(const QString& entryName, const QString& phone, bool byPhone)
{
    if (!byPhone)
        return entryName;
    QString last;
    for (qsizetype i = phone.size() - 1; i >= 0 && last.size() < 4; --i)
        if (phone[i].isDigit())
            last.prepend(phone[i]);
    return QStringLiteral("…") + last;
}

QString SqliteHistoryStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kandrel/history.sqlite");
}

SqliteHistoryStore::SqliteHistoryStore(const QString& path)
    : path_(path), connection_(QStringLiteral("korrin-history-%1").arg(reinterpret_cast<quintptr>(this)))
{
    told_.setSink([this](const QString& text) {
        notice_ = notice_.isEmpty() ? text : notice_ + QStringLiteral("\n\n") + text;
    });
    openOrRecover();
    // Rows a lock kept out the last time are written first.
    loadJournal();
    retryPending();
}

SqliteHistoryStore::~SqliteHistoryStore()
{
    close();
}

void SqliteHistoryStore::close()
{
    if (watcher_ && !watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    insert_.reset();
    // The reader goes first: the writer, closing last, folds the log into
    // the file and removes it, which a read-only connection cannot.
    reader_.close();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
    open_ = false;
}

QString SqliteHistoryStore::walPath() const
{
    return path_ + QStringLiteral("-wal");
}

void SqliteHistoryStore::durable()
{
    sync_.request(QFile::encodeName(walPath()));
}

void SqliteHistoryStore::flush()
{
    sync_.flush();
}

void SqliteHistoryStore::setNotice(const QString& t)
{
    // Each problem once, as the settings store tells its own: a failure met
    // on every add must not fill the screen, a new one must not be hidden.
    told_(t);
}

QString SqliteHistoryStore::takeNotice()
{
    return std::exchange(notice_, QString());
}

SqliteHistoryStore::Result SqliteHistoryStore::classify() const
{
    // SQLite's primary codes: 5 busy, 6 locked, 11 corrupt, 26 not a database.
    const int code = lastCode_.toInt();
    if (code == 5 || code == 6)
        return Result::Busy;
    if (code == 11 || code == 26)
        return Result::Damaged;
    return Result::Failed;
}

void SqliteHistoryStore::openOrRecover()
{
    const QFileInfo info(path_);
    // The folder also holds the key that seals the dial password: it must be
    // this user's own and private before anything in it is opened, made or
    // moved.
    lastError_ = fileio::tryMakePrivateFolder(QFile::encodeName(info.path()));
    if (!lastError_.isEmpty() || !prepareFile()) {
        setNotice(QStringLiteral("The connection history in %1 cannot be opened (%2). Connections are not added to "
                                 "it; the connection log and the day's total go on as before.").arg(path_, lastError_));
        return;
    }
    const Result r = tryOpen();
    if (r == Result::Ok) {
        if (readOnly_)
            setNotice(QStringLiteral("The connection history in %1 is read-only: it is shown as it is, and "
                                     "connections are not added to it.").arg(path_));
        return;
    }
    if (r == Result::Newer) {
        setNotice(QStringLiteral("The connection history in %1 was written by a newer version of this program. "
                                 "It is left as it is, and connections are not added to it.").arg(path_));
        return;
    }
    if (r == Result::Busy) {
        setNotice(QStringLiteral("The connection history in %1 is in use by another program. "
                                 "Connections are not added to it until korrin is started again.").arg(path_));
        return;
    }
    // A file of its own that cannot be written is the user's decision, or
    // another program's: it is not taken from them.
    if (readOnly_) {
        setNotice(QStringLiteral("The connection history in %1 is read-only and cannot be read (%2). It is left "
                                 "as it is, and connections are not added to it.").arg(path_, lastError_));
        return;
    }
    // Anything else that stops the file from being used: keep it aside with
    // whatever can be read from it, and start afresh, so the history goes on.
    if (startAfresh(lastError_, classify() == Result::Damaged))
        return;
    setNotice(QStringLiteral("The connection history in %1 cannot be opened (%2). Connections are not added to it; "
                             "the connection log and the day's total go on as before.").arg(path_, lastError_));
}

bool SqliteHistoryStore::prepareFile()
{
    const QFileInfo info(path_);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray path = QFile::encodeName(path_);
    readOnly_ = false;
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        // Checked before SQLite sees it: SQLite would follow a link, make a
        // database of an empty target, or wait on a pipe.
        if (const QString why = fileio::unusableWhy(st); !why.isEmpty()) {
            fileio::Aside how;
            how.keep = 0;
            how.localTime = true;
            how.companions = {"-wal", "-shm", "-journal"};
            try {
                movedAside_ = QFile::decodeName(fileio::keepAside(folder, name, how));
            } catch (const StoreError& e) {
                lastError_ = QStringLiteral("%1, and it cannot be moved aside").arg(why);
                return false;
            }
            setNotice(QStringLiteral("The connection history %1 was not used: %2. It was kept as %3, unchanged, "
                                     "and a new history was started.").arg(path_, why, movedAside_));
        } else if ((st.st_mode & S_IWUSR) == 0) {
            readOnly_ = true;
        } else if ((st.st_mode & 077) != 0) {
            // Narrowed through a descriptor of the very file looked at, never
            // by name: a name can be changed into a link in between.
            fileio::Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat now;
            if (fd.get() >= 0 && ::fstat(fd.get(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
                ::fchmod(fd.get(), 0600);
        }
    } else if (errno != ENOENT) {
        lastError_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    setSideFilesAside();
    if (::lstat(path.constData(), &st) != 0) {
        // Made here, private from the start, rather than by SQLite.
        fileio::Fd fd(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST) {
            lastError_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

void SqliteHistoryStore::setSideFilesAside()
{
    const QFileInfo info(path_);
    const QByteArray folder = QFile::encodeName(info.path());
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray name = QFile::encodeName(info.fileName()) + suffix;
        struct stat st;
        if (::lstat((folder + '/' + name).constData(), &st) != 0)
            continue;
        const QString why = fileio::unusableWhy(st);
        if (why.isEmpty())
            continue;
        // Only the side file goes: the history beside it is whole, and a
        // log that is not a plain file holds none of its rows.
        fileio::Aside how;
        how.keep = 0;
        how.localTime = true;
        const QString shown = QFile::decodeName(folder + '/' + name);
        try {
            const QString to = QFile::decodeName(fileio::keepAside(folder, name, how));
            setNotice(QStringLiteral("%1 beside the connection history was not used: %2. It was kept as %3; "
                                     "the history itself is unchanged.").arg(shown, why, to));
        } catch (const StoreError&) {
            setNotice(QStringLiteral("%1 beside the connection history is not usable (%2) and cannot be moved "
                                     "aside.").arg(shown, why));
        }
    }
}

bool SqliteHistoryStore::startAfresh(const QString& why, bool damaged)
{
    if (!moveAside())
        return false;
    if (!prepareFile() || tryOpen() != Result::Ok || readOnly_)
        return false;
    const int saved = salvage(movedAside_);
    const QString what = damaged ? QStringLiteral("was damaged") : QStringLiteral("could not be read");
    if (saved > 0)
        setNotice(QStringLiteral("The connection history in %1 %2 (%3). %4 connections could still be read from it "
                                 "and are in a new history; the damaged file was kept as %5.")
                      .arg(path_, what, why)
                      .arg(saved)
                      .arg(movedAside_));
    else
        setNotice(QStringLiteral("The connection history in %1 %2 (%3). No connection could be read from it; it was "
                                 "kept as %4 and a new history was started.").arg(path_, what, why, movedAside_));
    return true;
}

int SqliteHistoryStore::salvage(const QString& from)
{
    const QString name = connection_ + QStringLiteral("-salvage");
    int saved = 0;
    bool imported = false;
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        old.setDatabaseName(from);
        // Read only: the copy kept aside stays as it was found.
        old.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (old.open()) {
            // The columns it has: a damaged file may be of an older version.
            QStringList columns;
            QSqlQuery info(old);
            if (info.exec(QStringLiteral("PRAGMA table_info(connections)")))
                while (info.next())
                    columns.append(info.value(1).toString());
            info.finish();
            QStringList copied{QStringLiteral("id")};
            for (const QString& c : kWritten)
                if (columns.contains(c))
                    copied.append(c);
            const int importedAt = int(copied.indexOf(QStringLiteral("imported")));
            if (columns.contains(QStringLiteral("id")) && copied.contains(QStringLiteral("end_local"))
                && db_.transaction()) {
                QStringList marks;
                marks.fill(QStringLiteral("?"), copied.size());
                QSqlQuery put(db_);
                put.prepare(QStringLiteral("INSERT OR IGNORE INTO connections (%1) VALUES (%2)")
                                .arg(copied.join(u','), marks.join(u',')));
                QSqlQuery get(old);
                get.setForwardOnly(true);
                get.prepare(QStringLiteral("SELECT %1 FROM connections WHERE id >= ? ORDER BY id")
                                .arg(copied.join(u',')));
                QSqlQuery seek(old);
                seek.setForwardOnly(true);
                seek.prepare(QStringLiteral("SELECT id FROM connections WHERE id >= ? ORDER BY id LIMIT 1"));
                // Rows are read in id order from wherever the table's tree can
                // still be entered; a damaged page stops the reading, and the
                // next id that can be reached again is looked for past it.
                qint64 from = std::numeric_limits<qint64>::min();
                int looks = 0;
                for (;;) {
                    get.bindValue(0, from);
                    // The id before the first, without going below the smallest.
                    qint64 last = from > std::numeric_limits<qint64>::min() ? from - 1 : from;
                    bool any = false;
                    if (get.exec()) {
                        while (get.next()) {
                            for (int i = 0; i < copied.size(); ++i)
                                put.bindValue(i, get.value(i));
                            if (put.exec() && put.numRowsAffected() > 0) {
                                ++saved;
                                imported = imported || (importedAt > 0 && get.value(importedAt).toInt() != 0);
                            }
                            last = get.value(0).toLongLong();
                            any = true;
                        }
                    }
                    if (!get.lastError().isValid())
                        break;
                    get.finish();
                    // Past the damage: the first id beyond it from which the
                    // table can be read again. Looks at growing distances
                    // until one reaches a row, then halves the gap back to the
                    // first id that does, so that a span of damage costs a few
                    // dozen looks however long it is. A damaged tree may also
                    // answer with an id before the one asked for: taken as
                    // damage, so that the reading only ever moves on.
                    qint64 base = 1;
                    if ((any || from != std::numeric_limits<qint64>::min()) && __builtin_add_overflow(last, 1, &base))
                        break; // the largest id was read: nothing lies beyond
                    enum class Look { Damaged, Nothing, Row };
                    qint64 seen = 0;
                    auto look = [&](qint64 at) {
                        ++looks;
                        seek.bindValue(0, at);
                        Look result = Look::Damaged;
                        if (seek.exec() && !seek.lastError().isValid()) {
                            const bool row = seek.next();
                            const qint64 next = row ? seek.value(0).toLongLong() : 0;
                            if (!seek.lastError().isValid() && (!row || next >= at)) {
                                result = row ? Look::Row : Look::Nothing;
                                seen = next;
                            }
                        }
                        seek.finish();
                        return result;
                    };
                    // `bad`: an id known to stand on damage; `good`: one from
                    // which a row was reached, the row `next`.
                    qint64 bad = base, good = 0, next = 0;
                    bool reached = false, nothingBeyond = false;
                    for (qint64 step = 1; looks < kSalvageLooks; step *= 2) {
                        qint64 at = 0;
                        if (__builtin_add_overflow(base, step, &at) || step >= (qint64(1) << 62))
                            break;
                        const Look l = look(at);
                        if (l == Look::Damaged) {
                            bad = at;
                            continue;
                        }
                        nothingBeyond = l == Look::Nothing;
                        good = at;
                        next = seen;
                        reached = l == Look::Row;
                        break;
                    }
                    if (!reached && !nothingBeyond)
                        break; // damage as far as the ids go, or looked long enough
                    // Rows may lie between the last damaged id and the first
                    // that answered: the earliest id that reaches one.
                    while (good - bad > 1 && looks < kSalvageLooks) {
                        const qint64 mid = bad + (good - bad) / 2;
                        const Look l = look(mid);
                        if (l == Look::Row) {
                            good = mid;
                            next = seen;
                            reached = true;
                        } else if (l == Look::Nothing && !reached) {
                            good = mid;
                        } else {
                            bad = mid;
                        }
                    }
                    if (!reached)
                        break; // nothing readable lies beyond
                    from = next;
                }
                get.finish();
                seek.finish();
                // Whether the log was taken in goes with the rows: taken in
                // twice, its records would show twice.
                QSqlQuery meta(old);
                QSqlQuery keep(db_);
                keep.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
                if (meta.exec(QStringLiteral("SELECT key, value FROM meta"))) {
                    while (meta.next()) {
                        keep.bindValue(0, meta.value(0));
                        keep.bindValue(1, meta.value(1));
                        keep.exec();
                    }
                }
                meta.finish();
                if (imported)
                    keep.exec(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('log_imported', 'kept')"));
                if (!db_.commit()) {
                    db_.rollback();
                    saved = 0;
                }
            }
            old.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (saved > 0)
        durable();
    return saved;
}

SqliteHistoryStore::Result SqliteHistoryStore::tryOpen()
{
    close();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(readOnly_ ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;QSQLITE_OPEN_READONLY")
                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    auto fail = [this](const QSqlError& e) {
        lastError_ = e.text();
        lastCode_ = e.nativeErrorCode();
        const Result r = classify();
        close();
        return r;
    };
    if (!db_.open()) {
        const QSqlError e = db_.lastError();
        lastError_ = e.text();
        lastCode_ = e.nativeErrorCode();
        close();
        return Result::Failed;
    }
    QSqlQuery q(db_);
    // A file that is not a database shows itself at the first statement.
    if (!q.exec(readOnly_ ? QStringLiteral("PRAGMA journal_mode") : QStringLiteral("PRAGMA journal_mode=WAL"))
        || !q.next())
        return fail(q.lastError());
    if (!readOnly_ && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        lastError_ = QStringLiteral("write-ahead log not available");
        close();
        return Result::Failed;
    }
    // A commit is not synced before it returns: that would stall the event
    // loop on a slow disk. The log is synced right after, off the event loop
    // (durable()); SQLite still syncs around checkpoints itself, and a
    // write-ahead log cut short by a crash is rolled back whole.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return fail(q.lastError());
    // Damage deeper in the file shows when a statement meets it (recoverFrom);
    // a full check here would read every page at each start.
    q.finish();
    const Result m = migrate();
    if (m != Result::Ok) {
        close();
        return m;
    }
    insert_ = std::make_unique<QSqlQuery>(db_);
    QStringList marks;
    marks.fill(QStringLiteral("?"), kWritten.size());
    if (!insert_->prepare(QStringLiteral("INSERT INTO connections (%1) VALUES (%2)")
                              .arg(kWritten.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))))
        return fail(insert_->lastError());
    // On the file prepareFile() looked at, which a link cannot have taken
    // the place of since: a link is moved aside, never opened.
    if (!reader_.open(QFile::encodeName(path_)))
        return fail(readError());
    // Opening waited for a lock as long as it had to; every later write runs
    // on the window thread and waits only a moment (rows kept out wait in
    // the journal instead).
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kWriteWaitMs)))
        return fail(q.lastError());
    q.finish();
    open_ = true;
    watchOthers();
    return Result::Ok;
}

// Another korrin (the full program beside a history-only one) adds rows
// through its own connection; they show as a change of the shared
// write-ahead log, seen without polling. data_version tells them from this
// connection's own commits, which emit rowsAdded() themselves.
void SqliteHistoryStore::watchOthers()
{
    dataVersion_ = dataVersion();
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& file) {
            if (!watcher_->files().contains(file) && QFile::exists(file))
                watcher_->addPath(file);
            if (!open_)
                return;
            const qint64 now = dataVersion();
            if (now != dataVersion_) {
                dataVersion_ = now;
                emit rowsAdded();
            }
        });
    }
    if (!watcher_->files().contains(walPath()) && QFile::exists(walPath()))
        watcher_->addPath(walPath());
}

qint64 SqliteHistoryStore::dataVersion()
{
    QSqlQuery q(db_);
    return q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
}

SqliteHistoryStore::Result SqliteHistoryStore::migrate()
{
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        lastError_ = q.lastError().text();
        lastCode_ = q.lastError().nativeErrorCode();
        return classify();
    }
    int version = q.value(0).toInt();
    q.finish();
    if (version > kSchemaVersion) {
        lastError_ = QStringLiteral("schema version %1").arg(version);
        return Result::Newer;
    }
    if (readOnly_ && version < kSchemaVersion) {
        lastError_ = QStringLiteral("schema version %1 needs to be brought up to date").arg(version);
        return Result::Failed;
    }
    auto step = [&](auto const& statements, int to) {
        // A step and its version number land together or not at all.
        if (!db_.transaction())
            return false;
        for (const char* s : statements) {
            if (!q.exec(QString::fromLatin1(s))) {
                lastError_ = q.lastError().text();
                lastCode_ = q.lastError().nativeErrorCode();
                db_.rollback();
                return false;
            }
        }
        if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(to)) || !db_.commit()) {
            lastError_ = q.lastError().text();
            lastCode_ = q.lastError().nativeErrorCode();
            db_.rollback();
            return false;
        }
        durable();
        return true;
    };
    if (version < 1) {
        if (!step(kSchemaV1, 1))
            return classify();
        version = 1;
    }
    if (version < 2) {
        if (!step(kSchemaV2, 2))
            return classify();
        version = 2;
    }
    if (version < 3) {
        if (!step(kSchemaV3, 3))
            return classify();
        version = 3;
    }
    if (version < 4) {
        if (!step(kSchemaV4, 4))
            return classify();
        version = 4;
    }
    return Result::Ok;
}

bool SqliteHistoryStore::moveAside()
{
    close();
    const QFileInfo info(path_);
    fileio::Aside how;
    how.keep = 0;          // the history is never deleted
    how.localTime = true;  // as the user reads the time of the damage
    // The log and its index go with the file: the log may hold committed rows.
    how.companions = {"-wal", "-shm", "-journal"};
    try {
        movedAside_ = QFile::decodeName(
            fileio::keepAside(QFile::encodeName(info.path()), QFile::encodeName(info.fileName()), how));
    } catch (const StoreError&) {
        return false;
    }
    return true;
}

bool SqliteHistoryStore::insertRow(const HistoryRecord& r, const ProcessMark* running)
{
    QSqlQuery& q = *insert_;
    const QVariantList values = rowValues(r, running);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (q.exec())
        return true;
    lastError_ = q.lastError().text();
    lastCode_ = q.lastError().nativeErrorCode();
    return false;
}

bool SqliteHistoryStore::add(const HistoryRecord& r)
{
    return finishRunning(0, r);
}

bool SqliteHistoryStore::addBatch(const QList<HistoryRecord>& records)
{
    if (!writable() || !db_.transaction())
        return false;
    for (const HistoryRecord& r : records) {
        if (!insertRow(r)) {
            db_.rollback();
            return false;
        }
    }
    if (!db_.commit())
        return false;
    durable();
    emit rowsAdded();
    return true;
}

bool SqliteHistoryStore::recoverFrom(const QSqlError& e)
{
    lastError_ = e.text();
    lastCode_ = e.nativeErrorCode();
    if (classify() != Result::Damaged)
        return false;
    const QString why = lastError_;
    if (readOnly_) {
        setNotice(QStringLiteral("The connection history in %1 is damaged (%2). It is read-only, so it is left as it "
                                 "is.").arg(path_, why));
        return false;
    }
    if (startAfresh(why, true))
        return true;
    setNotice(QStringLiteral("The connection history in %1 was damaged (%2) and no new one could be started (%3).")
                  .arg(path_, why, lastError_));
    return false;
}

QSqlError SqliteHistoryStore::readError() const
{
    // As Qt's driver put it: the notices quote it.
    return QSqlError(QStringLiteral("Unable to fetch row"), reader_.error(), QSqlError::StatementError,
                     QString::number(reader_.errorCode()));
}

void SqliteHistoryStore::tellOdd(const HistoryRowReader::Counts& counts)
{
    if ((counts.mended > 0 || counts.left > 0) && !toldOdd_) {
        toldOdd_ = true;
        setNotice(QStringLiteral("The connection history in %1 holds rows with values that make no sense. Rows read "
                                 "with those values left out or bounded: %2; rows left out for want of a readable "
                                 "end: %3. The file itself is not changed.")
                      .arg(path_).arg(counts.mended).arg(counts.left));
    }
}

QList<HistoryRecord> SqliteHistoryStore::select(HistoryRowReader::Rows rows, const QString& from, const QString& to,
                                                int expected, bool retried)
{
    QList<HistoryRecord> out;
    if (!open_)
        return out;
    out.reserve(expected);
    HistoryRowReader::Counts counts;
    const HistoryRowReader::Outcome how = reader_.read(rows, from, to, nullptr, [&out](HistoryRecord&& r) {
        out.append(std::move(r));
        return true;
    }, counts);
    tellOdd(counts);
    // A damaged page stops the statement part way: what was read is not the
    // month. The file goes aside, what can be read of it is carried over,
    // and the question is asked again of the new file.
    if (how == HistoryRowReader::Outcome::Failed) {
        if (recoverFrom(readError()) && !retried)
            return select(rows, from, to, expected, true);
        return {};
    }
    return out;
}

bool SqliteHistoryStore::monthBounds(const QString& m, QString& from, QString& to)
{
    // "yyyy-MM" sorts before every day of its month and after every day of
    // the month before, so the index on end_local answers this.
    const QDate first = QDate::fromString(m + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid())
        return false;
    from = m;
    to = first.addMonths(1).toString(QStringLiteral("yyyy-MM"));
    return true;
}

bool SqliteHistoryStore::forEachRow(const QString& month, const std::function<bool(const HistoryRecord&)>& each)
{
    return forEachRowView(month, [&each](const HistoryRowView& v) { return each(v.toRecord()); });
}

bool SqliteHistoryStore::forEachRowView(const QString& month, const std::function<bool(const HistoryRowView&)>& each)
{
    QString from, to;
    const HistoryRowReader::Rows rows = month.isEmpty() ? HistoryRowReader::Rows::All : HistoryRowReader::Rows::Month;
    if (!month.isEmpty() && !monthBounds(month, from, to))
        return true;
    // Rows handed over cannot be taken back: past a damaged page, the new
    // file is read on from the last row read, not from the first.
    HistoryRowReader::After after;
    HistoryRowReader::Counts counts;
    for (int attempt = 0; attempt < 2 && open_; ++attempt) {
        const HistoryRowReader::Outcome how = reader_.readViews(rows, from, to, &after, each, counts);
        tellOdd(counts);
        if (how != HistoryRowReader::Outcome::Failed)
            return how == HistoryRowReader::Outcome::End;
        if (!recoverFrom(readError()))
            break;
    }
    return false;
}

QStringList SqliteHistoryStore::months()
{
    for (int attempt = 0; attempt < 2 && open_; ++attempt) {
        QStringList out;
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT DISTINCT substr(end_local, 1, 7) FROM connections ORDER BY 1 DESC"))) {
            while (q.next())
                out.append(q.value(0).toString());
        }
        if (!q.lastError().isValid())
            return out;
        const QSqlError e = q.lastError();
        q.finish();
        if (!recoverFrom(e))
            break;
    }
    return {};
}

QList<HistoryRecord> SqliteHistoryStore::month(const QString& m)
{
    QString from, to;
    if (!monthBounds(m, from, to))
        return {};
    return select(HistoryRowReader::Rows::Month, from, to, 512);
}

QList<HistoryRecord> SqliteHistoryStore::all()
{
    // Every row at once: room for them first, rather than growing 50,000 times.
    int count = 0;
    if (open_) {
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("SELECT count(*) FROM connections")) && q.next())
            count = q.value(0).toInt();
    }
    return select(HistoryRowReader::Rows::All, {}, {}, count);
}

bool SqliteHistoryStore::importLog(const QList<LogRecord>& records)
{
    if (!writable())
        return false;
    if (!db_.transaction())
        return false;
    QSqlQuery q(db_);
    auto rollback = [&] {
        lastError_ = q.lastError().text();
        db_.rollback();
        return false;
    };
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'log_imported'")))
        return rollback();
    if (q.next()) {
        db_.rollback();
        return false;
    }
    q.finish();
    // Oldest first, so rows keep the order in which the connections ended.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        const LogRecord& l = records[i];
        const QDate d = QDate::fromString(l.date, QStringLiteral("MM-dd-yyyy"));
        const QTime t = QTime::fromString(l.time, QStringLiteral("HH:mm:ss"));
        // A record whose date or time is not a date or time has no place in a month.
        if (!d.isValid() || !t.isValid())
            continue;
        HistoryRecord r;
        r.end = QDateTime(d, t);
        r.end = QDateTime(d, t, Qt::OffsetFromUTC, r.end.offsetFromUtc());
        r.units = static_cast<int>(std::clamp(std::nearbyint(leadingNumber(l.units)), -32768.0, 32767.0));
        r.imported = true;
        if (!insertRow(r)) {
            db_.rollback();
            return false;
        }
    }
    if (!q.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES ('log_imported', '%1')")
                    .arg(QDateTime::currentDateTime().toString(Qt::ISODate))))
        return rollback();
    if (!db_.commit())
        return rollback();
    durable();
    emit rowsAdded();
    return true;
}

bool SqliteHistoryStore::updateRow(qint64 id, const HistoryRecord& r, const ProcessMark* running, bool& found)
{
    found = false;
    QStringList set;
    for (const QString& c : kWritten)
        set.append(c + QStringLiteral(" = ?"));
    QSqlQuery q(db_);
    if (q.prepare(QStringLiteral("UPDATE connections SET %1 WHERE id = ?").arg(set.join(QStringLiteral(", "))))) {
        const QVariantList values = rowValues(r, running);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.bindValue(int(values.size()), id);
        if (q.exec()) {
            found = q.numRowsAffected() > 0;
            return true;
        }
    }
    lastError_ = q.lastError().text();
    lastCode_ = q.lastError().nativeErrorCode();
    return false;
}

qint64 SqliteHistoryStore::saveRunning(const HistoryRecord& record, qint64 id)
{
    return saveRunningAs(record, id, ProcessMark::self());
}

qint64 SqliteHistoryStore::saveRunningAs(const HistoryRecord& record, qint64 id, const ProcessMark& by)
{
    if (!writable())
        return 0;
    HistoryRecord r = record;
    r.outcome = kRunning;
    r.imported = false;
    // A row that is gone (its file was put aside and a new one started) is
    // written anew: the connection's figures are kept under a new id.
    auto write = [&]() -> qint64 {
        if (id != 0) {
            bool found = false;
            if (!updateRow(id, r, &by, found))
                return -1;
            if (found)
                return id;
        }
        return insertRow(r, &by) ? insert_->lastInsertId().toLongLong() : -1;
    };
    qint64 written = write();
    if (written < 0 && recoverFrom(QSqlError(lastError_, QString(), QSqlError::StatementError, lastCode_))) {
        id = 0;
        written = write();
    }
    if (written > 0) {
        durable();
        emit rowsAdded();
        return written;
    }
    setNotice(QStringLiteral("The running connection could not be saved in the history in %1 (%2). "
                             "The connection log and the day's total are not affected.").arg(path_, lastError_));
    return 0;
}

bool SqliteHistoryStore::writeEnded(qint64 id, const HistoryRecord& record, bool checkTwice)
{
    // The running row and the ended record are one connection: it must never
    // show twice, nor not at all.
    auto keep = [this](const QSqlError& e) {
        lastError_ = e.text();
        lastCode_ = e.nativeErrorCode();
    };
    if (!db_.transaction()) {
        keep(db_.lastError());
        return false;
    }
    bool found = false;
    bool written = id == 0 || updateRow(id, record, nullptr, found);
    if (written && !found) {
        // A row from the journal may have landed just before a crash kept
        // the journal from learning it.
        bool there = false;
        if (checkTwice) {
            QSqlQuery q(db_);
            q.prepare(QStringLiteral("SELECT 1 FROM connections WHERE end_local IS ? AND end_offset IS ?"
                                     " AND start_local IS ? AND units = ? AND outcome IS ? AND entry IS ?"
                                     " AND running_pid IS NULL LIMIT 1"));
            const QVariantList v = rowValues(record, nullptr);
            for (int i : {2, 3, 0, 6, 14, 13})
                q.addBindValue(v[i]);
            if (!q.exec()) {
                keep(q.lastError());
                written = false;
            } else {
                there = q.next();
            }
        }
        written = written && (there || insertRow(record));
    }
    if (written && db_.commit())
        return true;
    if (written)
        keep(db_.lastError());
    db_.rollback();
    return false;
}

bool SqliteHistoryStore::finishRunning(qint64 id, const HistoryRecord& record)
{
    if (!writable())
        return false;
    // Rows kept out before go first; while they still wait, so does this one.
    if (!retryPending()) {
        keepPending(id, record);
        return true;
    }
    bool ok = writeEnded(id, record, false);
    if (!ok && classify() == Result::Busy) {
        // Another program holds the file: the row waits beside it rather
        // than the windows (or the hang-up) waiting for the lock.
        keepPending(id, record);
        return true;
    }
    // Damaged under our feet: the new file has no running row, so the record
    // is added to it.
    if (!ok && recoverFrom(QSqlError(lastError_, QString(), QSqlError::StatementError, lastCode_)))
        ok = insertRow(record);
    if (ok) {
        durable();
        emit rowsAdded();
        return true;
    }
    setNotice(QStringLiteral("The connection could not be added to the history in %1 (%2). "
                             "The connection log and the day's total are not affected.").arg(path_, lastError_));
    return false;
}

void SqliteHistoryStore::keepPending(qint64 id, const HistoryRecord& record)
{
    if (pending_.isEmpty())
        pendingSince_ = steadyMs();
    pending_.append(Pending{id, record});
    saveJournal();
    if (!retry_) {
        retry_ = new QTimer(this);
        retry_->setInterval(kRetryMs);
        connect(retry_, &QTimer::timeout, this, [this] { retryPending(); });
    }
    if (!retry_->isActive())
        retry_->start();
}

bool SqliteHistoryStore::retryPending()
{
    if (pending_.isEmpty())
        return true;
    if (!writable())
        return false;
    bool wrote = false;
    while (!pending_.isEmpty()) {
        const Pending& p = pending_.first();
        bool ok = writeEnded(p.running, p.record, true);
        if (!ok && classify() != Result::Busy
            && recoverFrom(QSqlError(lastError_, QString(), QSqlError::StatementError, lastCode_)))
            ok = writeEnded(0, p.record, true);
        if (!ok)
            break;
        pending_.removeFirst();
        wrote = true;
    }
    if (wrote) {
        saveJournal();
        durable();
        emit rowsAdded();
    }
    if (pending_.isEmpty()) {
        if (retry_)
            retry_->stop();
        toldPending_ = false;
        return true;
    }
    if (retry_ && !retry_->isActive())
        retry_->start();
    if (!toldPending_ && steadyMs() - pendingSince_ >= patienceMs_) {
        toldPending_ = true;
        setNotice(QStringLiteral("%1 ended connection(s) could not be added to the history in %2 yet (%3). They "
                                 "are kept in %4 and added as soon as the history can be written.")
                      .arg(pending_.size())
                      .arg(path_, lastError_, journalPath()));
        emit noticeWaiting();
    }
    return false;
}

void SqliteHistoryStore::saveJournal()
{
    const QByteArray target = QFile::encodeName(journalPath());
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).path());
    if (pending_.isEmpty()) {
        if (::unlink(target.constData()) == 0)
            fileio::syncFolder(folder);
        return;
    }
    QJsonArray rows;
    for (const Pending& p : pending_)
        rows.append(journalRow(p.running, p.record));
    const QByteArray bytes = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    QString why;
    try {
        fileio::TempFile temp = fileio::writeTemp(target, QFile::encodeName(QFileInfo(journalPath()).fileName())
                                                              + ".tmp-", bytes);
        if (const int err = fileio::landTemp(temp.fd.get(), temp.path, target))
            why = QString::fromLocal8Bit(std::strerror(err));
        else
            fileio::syncFolder(folder);
    } catch (const StoreError& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!why.isEmpty())
        setNotice(QStringLiteral("Connections waiting to be added to the history cannot be kept in %1 (%2): they "
                                 "are lost if korrin ends before the history can be written.").arg(journalPath(), why));
}

void SqliteHistoryStore::loadJournal()
{
    const QByteArray target = QFile::encodeName(journalPath());
    const fileio::Probe look = fileio::probe(target);
    if (look.kind == fileio::Probe::Absent)
        return;
    QString why = look.why;
    QByteArray bytes;
    if (look.kind == fileio::Probe::Usable) {
        struct stat st;
        fileio::Fd fd(fileio::openAndRead(target, kMaxJournal, st, bytes, why));
        if (fd.get() >= 0)
            why.clear();
    }
    QJsonParseError error{};
    const QJsonDocument doc = why.isEmpty() ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
    if (why.isEmpty() && (error.error != QJsonParseError::NoError || !doc.isArray()))
        why = QStringLiteral("not a list of connections");
    if (!why.isEmpty()) {
        fileio::Aside how;
        how.keep = 0;
        how.localTime = true;
        const QFileInfo info(journalPath());
        try {
            const QString to = QFile::decodeName(
                fileio::keepAside(QFile::encodeName(info.path()), QFile::encodeName(info.fileName()), how));
            setNotice(QStringLiteral("The connections waiting for the history in %1 could not be read (%2). The "
                                     "file was kept as %3.").arg(journalPath(), why, to));
        } catch (const StoreError&) {
            setNotice(QStringLiteral("The connections waiting for the history in %1 could not be read (%2).")
                          .arg(journalPath(), why));
        }
        return;
    }
    for (const QJsonValue& v : doc.array()) {
        qint64 running = 0;
        if (const std::optional<HistoryRecord> r = fromJournal(v.toObject(), running)) {
            if (pending_.isEmpty())
                pendingSince_ = steadyMs();
            pending_.append(Pending{running, *r});
        }
    }
    if (!pending_.isEmpty() && writable()) {
        if (!retry_) {
            retry_ = new QTimer(this);
            retry_->setInterval(kRetryMs);
            connect(retry_, &QTimer::timeout, this, [this] { retryPending(); });
        }
        retry_->start();
    }
}

int SqliteHistoryStore::closeInterrupted()
{
    if (!writable())
        return 0;
    QList<qint64> ended;
    {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, running_pid, running_boot, running_started FROM connections"
                                   " WHERE outcome = 'running'"))) {
            recoverFrom(q.lastError());
            return 0;
        }
        while (q.next()) {
            const ProcessMark by{q.value(1).toLongLong(), q.value(2).toString(),
                                 q.value(3).isNull() ? -1 : q.value(3).toLongLong()};
            if (!by.isRunning())
                ended.append(q.value(0).toLongLong());
        }
    }
    if (ended.isEmpty() || !db_.transaction())
        return 0;
    int closed = 0;
    QSqlQuery q(db_);
    // Only while still marked running: another korrin starting at the same
    // time may have closed it already.
    q.prepare(QStringLiteral("UPDATE connections SET outcome = ?, running_pid = NULL, running_boot = NULL,"
                             " running_started = NULL WHERE id = ? AND outcome = 'running'"));
    for (const qint64 id : ended) {
        q.bindValue(0, kInterrupted);
        q.bindValue(1, id);
        if (!q.exec()) {
            lastError_ = q.lastError().text();
            db_.rollback();
            return 0;
        }
        closed += q.numRowsAffected();
    }
    if (!db_.commit()) {
        db_.rollback();
        return 0;
    }
    if (closed > 0) {
        durable();
        emit rowsAdded();
    }
    return closed;
}

QList<HistoryRecord> SqliteHistoryStore::leftLines()
{
    return select(HistoryRowReader::Rows::LeftLines);
}

bool SqliteHistoryStore::settleLeftLine(qint64 id, const QString& reason)
{
    if (!writable())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE connections SET line_pid = NULL, line_boot = NULL, line_started = NULL,"
                             " line_uuid = NULL, line_active = NULL, reason = ? WHERE id = ?"));
    q.bindValue(0, text(reason));
    q.bindValue(1, id);
    if (!q.exec()) {
        recoverFrom(q.lastError());
        return false;
    }
    if (q.numRowsAffected() == 0)
        return false;
    durable();
    emit rowsAdded();
    return true;
}

qint64 SqliteHistoryStore::bytesBetween(const QDateTime& from, const QDateTime& to, qint64 except)
{
    if (!open_ || !from.isValid() || !to.isValid())
        return 0;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // total() is a float: a sum that would not fit an integer does not fail.
    q.prepare(QStringLiteral("SELECT total(max(coalesce(bytes_received, 0), 0) + max(coalesce(bytes_sent, 0), 0))"
                             " FROM connections WHERE end_local >= ? AND end_local < ? AND id <> ?"));
    q.bindValue(0, from.toLocalTime().toString(kLocalFormat));
    q.bindValue(1, to.toLocalTime().toString(kLocalFormat));
    q.bindValue(2, except);
    if (!q.exec() || !q.next()) {
        if (q.lastError().isValid())
            recoverFrom(q.lastError());
        return 0;
    }
    const double sum = q.value(0).toDouble();
    return sum >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(sum);
}

} // namespace korrin
