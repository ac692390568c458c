// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/historyrow.h"

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace korrin {

namespace {

// The columns in the order viewRow reads them; texts cut one past what is
// kept, so that a cut text can be marked as cut.
const QByteArray kColumns = QStringLiteral(
    "id, start_local, start_offset, end_local, end_offset, planned_end_local, planned_end_offset,"
    " units, unit_minutes, substr(tariff, 1, %1), charge_per_unit, cost, substr(currency, 1, %1),"
    " substr(dialer, 1, %1), substr(entry, 1, %1), substr(outcome, 1, %1), substr(reason, 1, %2),"
    " bytes_received, bytes_sent, imported, line_pid, substr(line_boot, 1, %1), line_started,"
    " substr(line_uuid, 1, %1), substr(line_active, 1, %1)")
    .arg(kMaxHistoryName + 1).arg(kMaxHistoryReason + 1).toLatin1();
constexpr int kEndColumn = 3;

// One value of the row a statement stands on, with the conversions of Qt's
// SQLite driver, which read the history before: the usual storage class of
// each column is converted here directly; any other goes through the very
// QVariant the driver made of it, so that an odd value reads as it always did.
class Cell {
public:
    Cell(sqlite3_stmt* s, int i) : s_(s), i_(i), type_(sqlite3_column_type(s, i)) {}

    bool isNull() const { return type_ == SQLITE_NULL; }
    bool isReal() const { return type_ == SQLITE_FLOAT; }
    qint64 toLongLong(bool* ok = nullptr) const
    {
        if (type_ == SQLITE_INTEGER) {
            if (ok)
                *ok = true;
            return sqlite3_column_int64(s_, i_);
        }
        return variant().toLongLong(ok);
    }
    int toInt() const
    {
        if (type_ == SQLITE_INTEGER) {
            const qint64 v = sqlite3_column_int64(s_, i_);
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return int(v);
        }
        return variant().toInt();
    }
    double toDouble() const
    {
        if (type_ == SQLITE_INTEGER || type_ == SQLITE_FLOAT)
            return sqlite3_column_double(s_, i_);
        return variant().toDouble();
    }
    QString toString() const
    {
        if (type_ == SQLITE_NULL)
            return QString();
        if (type_ != SQLITE_TEXT)
            return variant().toString();
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i_));
        const int n = sqlite3_column_bytes(s_, i_);
        if (std::all_of(p, p + n, [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(p, n);
        // SQLite's own UTF-16, as the driver took it: malformed UTF-8 is
        // mended the same way it always was.
        const void* w = sqlite3_column_text16(s_, i_);
        return QString(static_cast<const QChar*>(w), sqlite3_column_bytes16(s_, i_) / qsizetype(sizeof(QChar)));
    }
    // Text of exactly 19 ASCII characters, as a local time is kept.
    bool localChars(char (&out)[19]) const
    {
        if (type_ != SQLITE_TEXT && type_ != SQLITE_BLOB) {
            if (type_ == SQLITE_NULL)
                return false;
            const QString s = variant().toString();
            return asciiOf(s, out);
        }
        // A blob read as text is UTF-8 too: ASCII either way, or not a time.
        const auto* p = static_cast<const char*>(type_ == SQLITE_TEXT
                                                     ? static_cast<const void*>(sqlite3_column_text(s_, i_))
                                                     : sqlite3_column_blob(s_, i_));
        if (sqlite3_column_bytes(s_, i_) != 19)
            return false;
        for (int i = 0; i < 19; ++i) {
            if (uchar(p[i]) > 127)
                return false;
            out[i] = p[i];
        }
        return true;
    }
    static bool asciiOf(const QString& s, char (&out)[19])
    {
        if (s.size() != 19)
            return false;
        for (int i = 0; i < 19; ++i) {
            if (s[i].unicode() > 127)
                return false;
            out[i] = char(s[i].unicode());
        }
        return true;
    }

private:
    QVariant variant() const
    {
        switch (type_) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(s_, i_)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(s_, i_));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s_, i_)),
                                       sqlite3_column_bytes(s_, i_)));
        case SQLITE_NULL:
            return QVariant(QMetaType::fromType<QString>());
        default:
            return QVariant(QString(static_cast<const QChar*>(sqlite3_column_text16(s_, i_)),
                                    sqlite3_column_bytes16(s_, i_) / qsizetype(sizeof(QChar))));
        }
    }

    sqlite3_stmt* s_;
    int i_;
    int type_;
};

bool localChars(const QVariant& v, char (&out)[19]) { return !v.isNull() && Cell::asciiOf(v.toString(), out); }
bool localChars(const Cell& c, char (&out)[19]) { return c.localChars(out); }

int digits(const char* s, int from, int n)
{
    int v = 0;
    for (int i = from; i < from + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// The most a clock is set from UTC anywhere, with room to spare.
constexpr qint64 kMaxOffset = 18 * 3600;

// Reads "yyyy-MM-ddTHH:mm:ss" without the general parser or any QDateTime:
// a month of rows is read on every switch, and the export reads them all. An
// offset no clock has is read as UTC, and `odd` set.
template <typename V>
HistoryRowView::Time localOf(const V& local, const V& offset, bool& odd)
{
    HistoryRowView::Time t;
    char s[19];
    if (!localChars(local, s))
        return t;
    for (int i = 0; i < 19; ++i)
        if ((i == 4 || i == 7 || i == 10 || i == 13 || i == 16) == (s[i] >= '0' && s[i] <= '9'))
            return t;
    t.year = digits(s, 0, 4);
    t.month = digits(s, 5, 2);
    t.day = digits(s, 8, 2);
    t.hour = digits(s, 11, 2);
    t.minute = digits(s, 14, 2);
    t.second = digits(s, 17, 2);
    bool ok = false;
    qint64 off = offset.toLongLong(&ok);
    if (!ok || off < -kMaxOffset || off > kMaxOffset) {
        odd = odd || !offset.isNull();
        off = 0;
    }
    t.offset = int(off);
    t.valid = QDate::isValid(t.year, t.month, t.day);
    // As QDateTime takes a time of day that is none (24:00:00): midnight.
    if (!QTime::isValid(t.hour, t.minute, t.second))
        t.hour = t.minute = t.second = 0;
    // Past the offsets time zones have, Qt has the last word on what is a time.
    if (t.valid && std::abs(t.offset) > 14 * 3600)
        t.valid = t.toDateTime().isValid();
    return t;
}

// A figure that is not a number, or infinite, is no figure.
std::optional<double> finiteOf(const Cell& v, bool& odd)
{
    if (v.isNull())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) {
        odd = true;
        return std::nullopt;
    }
    return d;
}

// A byte count is a whole number from 0 up; anything else (a negative count,
// an infinite or fractional figure, a text) is no count.
std::optional<qint64> countOf(const Cell& v, bool& odd)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    qint64 n = 0;
    if (v.isReal()) {
        const double d = v.toDouble();
        ok = std::isfinite(d) && d >= 0 && d < 9.2e18 && d == std::floor(d);
        n = ok ? static_cast<qint64>(d) : 0;
    } else {
        n = v.toLongLong(&ok);
    }
    if (!ok || n < 0) {
        odd = true;
        return std::nullopt;
    }
    return n;
}

// Printable ASCII no longer than `max` is what textOf leaves as it is: it
// is taken as it stands in the row, without a QString.
HistoryRowView::Text textAt(sqlite3_stmt* s, int i, int max, bool lines, bool& odd)
{
    HistoryRowView::Text t;
    if (sqlite3_column_type(s, i) == SQLITE_TEXT) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        const int n = sqlite3_column_bytes(s, i);
        if (n > 0 && n <= max && std::all_of(p, p + n, [](char c) { return c >= 0x20 && c < 0x7f; })) {
            t.ascii = p;
            t.size = n;
            return t;
        }
    }
    t.text = rowrules::textOf(Cell(s, i).toString(), max, lines, odd);
    return t;
}

// A row as it is read. One that makes no sense is mended where a value can
// be dropped or bounded (`odd` set), and left out (false) when its end
// cannot be read.
bool viewRow(sqlite3_stmt* q, HistoryRowView& r, bool& odd)
{
    r.id = Cell(q, 0).toLongLong();
    r.end = localOf(Cell(q, 3), Cell(q, 4), odd);
    if (!r.end.valid)
        return false;
    r.start = localOf(Cell(q, 1), Cell(q, 2), odd);
    r.plannedEnd = localOf(Cell(q, 5), Cell(q, 6), odd);
    bool ok = false;
    const qint64 units = Cell(q, 7).toLongLong(&ok);
    r.units = int(std::clamp<qint64>(units, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    odd = odd || !ok || r.units != units;
    r.unitMinutes = finiteOf(Cell(q, 8), odd);
    r.tariff = textAt(q, 9, kMaxHistoryName, false, odd);
    r.chargePerUnit = finiteOf(Cell(q, 10), odd);
    r.cost = finiteOf(Cell(q, 11), odd);
    r.currency = textAt(q, 12, kMaxHistoryName, false, odd);
    r.dialer = textAt(q, 13, kMaxHistoryName, false, odd);
    r.entry = textAt(q, 14, kMaxHistoryName, false, odd);
    r.outcome = textAt(q, 15, kMaxHistoryName, false, odd);
    r.reason = textAt(q, 16, kMaxHistoryReason, true, odd);
    r.bytesReceived = countOf(Cell(q, 17), odd);
    r.bytesSent = countOf(Cell(q, 18), odd);
    r.imported = Cell(q, 19).toInt() != 0;
    r.hasLine = false;
    r.pid = 0;
    r.boot = {};
    r.started = -1;
    if (const Cell pid(q, 20); !pid.isNull()) {
        r.hasLine = true;
        r.pid = std::max<qint64>(0, pid.toLongLong());
        r.boot = textAt(q, 21, kMaxHistoryName, false, odd);
        const Cell started(q, 22);
        r.started = started.isNull() ? -1 : started.toLongLong();
    }
    r.uuid = textAt(q, 23, kMaxHistoryName, false, odd);
    r.activePath = textAt(q, 24, kMaxHistoryName, false, odd);
    return true;
}

void keepKey(sqlite3_stmt* q, HistoryRowReader::After& after)
{
    after.set = true;
    after.id = sqlite3_column_int64(q, 0);
    after.type = sqlite3_column_type(q, kEndColumn);
    if (after.type == SQLITE_TEXT || after.type == SQLITE_BLOB) {
        const auto* p = static_cast<const char*>(after.type == SQLITE_TEXT
                                                     ? static_cast<const void*>(sqlite3_column_text(q, kEndColumn))
                                                     : sqlite3_column_blob(q, kEndColumn));
        after.bytes.assign(p ? p : "", size_t(sqlite3_column_bytes(q, kEndColumn)));
    } else if (after.type == SQLITE_INTEGER) {
        after.number = sqlite3_column_int64(q, kEndColumn);
    } else if (after.type == SQLITE_FLOAT) {
        after.real = sqlite3_column_double(q, kEndColumn);
    }
}

int bindKey(sqlite3_stmt* q, const HistoryRowReader::After& after)
{
    int rc = SQLITE_OK;
    switch (after.type) {
    case SQLITE_TEXT:
        rc = sqlite3_bind_text(q, 3, after.bytes.data(), int(after.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        rc = sqlite3_bind_blob(q, 3, after.bytes.data(), int(after.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_INTEGER:
        rc = sqlite3_bind_int64(q, 3, after.number);
        break;
    case SQLITE_FLOAT:
        rc = sqlite3_bind_double(q, 3, after.real);
        break;
    default:
        rc = sqlite3_bind_null(q, 3);
        break;
    }
    return rc == SQLITE_OK ? sqlite3_bind_int64(q, 4, after.id) : rc;
}

} // namespace

namespace rowrules {

QDateTime fromLocal(const QVariant& local, const QVariant& offset, bool& odd)
{
    return localOf(local, offset, odd).toDateTime();
}

QString textOf(const QString& text, int max, bool lines, bool& odd)
{
    auto control = [lines](char16_t u) { return (u < 0x20 || u == 0x7f) && !(lines && (u == u'\n' || u == u'\t')); };
    QString s = text;
    // Looked at before it is changed: a text that is fine is not copied.
    if (std::any_of(text.cbegin(), text.cend(), [&](QChar c) { return control(c.unicode()); })) {
        for (QChar& c : s) {
            if (control(c.unicode())) {
                c = QChar(0xFFFD);
                odd = true;
            }
        }
    }
    if (s.size() > max) {
        s.truncate(max - 1);
        s.append(QChar(0x2026));
    }
    return s;
}

} // namespace rowrules

bool HistoryRowReader::open(const QByteArray& path)
{
    close();
    // One thread reads through it: no lock around every value taken.
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_NOFOLLOW
    flags |= SQLITE_OPEN_NOFOLLOW;
#endif
    const int rc = sqlite3_open_v2(path.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
        close();
        return false;
    }
    // As long as the writing connection waits when it opens: only another
    // program's recovery of the log can keep a reader waiting.
    sqlite3_busy_timeout(db_, 2000);
    return true;
}

void HistoryRowReader::close()
{
    for (sqlite3_stmt*& s : cached_) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void HistoryRowReader::fail(int code)
{
    code_ = code & 0xff;
    error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
}

sqlite3_stmt* HistoryRowReader::statement(Rows rows, bool resume, bool& cached)
{
    const int k = int(rows);
    cached = !resume && !inUse_[k];
    if (cached && cached_[k])
        return cached_[k];
    QByteArray sql = "SELECT " + kColumns + " FROM connections";
    const char* where = rows == Rows::Month       ? " WHERE end_local >= ?1 AND end_local < ?2"
                        : rows == Rows::LeftLines ? " WHERE (line_pid IS NOT NULL OR line_uuid IS NOT NULL)"
                                                  : "";
    sql += where;
    if (resume) {
        // Past the key in the order of ORDER BY, where NULL comes first.
        sql += *where ? " AND" : " WHERE";
        sql += " (?3 IS NULL AND (end_local IS NULL AND id > ?4 OR end_local IS NOT NULL)"
               " OR end_local > ?3 OR (end_local = ?3 AND id > ?4))";
    }
    sql += " ORDER BY end_local, id";
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), cached ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &s, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
        sqlite3_finalize(s);
        return nullptr;
    }
    if (cached)
        cached_[k] = s;
    return s;
}

HistoryRowReader::Outcome HistoryRowReader::read(Rows rows, const QString& from, const QString& to, After* after,
                                                  const std::function<bool(HistoryRecord&&)>& take, Counts& counts)
{
    return readViews(rows, from, to, after, [&take](const HistoryRowView& v) { return take(v.toRecord()); }, counts);
}

HistoryRowReader::Outcome HistoryRowReader::readViews(Rows rows, const QString& from, const QString& to,
                                                       After* after,
                                                       const std::function<bool(const HistoryRowView&)>& take,
                                                       Counts& counts)
{
    if (!db_) {
        code_ = SQLITE_MISUSE;
        error_ = QStringLiteral("the history is not open");
        return Outcome::Failed;
    }
    const bool resume = after && after->set;
    bool cached = false;
    sqlite3_stmt* q = statement(rows, resume, cached);
    if (!q)
        return Outcome::Failed;
    const int k = int(rows);
    if (cached)
        inUse_[k] = true;
    // Reset whatever happens: a statement left open keeps its snapshot, and
    // the log could not be folded in past it.
    struct Done {
        sqlite3_stmt* q;
        bool cached;
        bool* inUse;
        ~Done()
        {
            if (cached) {
                sqlite3_reset(q);
                sqlite3_clear_bindings(q);
                *inUse = false;
            } else {
                sqlite3_finalize(q);
            }
        }
    } done{q, cached, &inUse_[k]};

    int rc = SQLITE_OK;
    if (rows == Rows::Month) {
        const QByteArray a = from.toUtf8(), b = to.toUtf8();
        rc = sqlite3_bind_text(q, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(q, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK && resume)
        rc = bindKey(q, *after);
    if (rc != SQLITE_OK) {
        fail(rc);
        return Outcome::Failed;
    }
    HistoryRowView view; // each row read replaces the one before
    for (;;) {
        rc = sqlite3_step(q);
        if (rc == SQLITE_DONE)
            return Outcome::End;
        if (rc != SQLITE_ROW) {
            fail(rc);
            return Outcome::Failed;
        }
        if (after)
            keepKey(q, *after);
        bool odd = false;
        const bool readable = viewRow(q, view, odd);
        counts.mended += odd;
        if (!readable) {
            ++counts.left;
            continue;
        }
        if (!take(view))
            return Outcome::Stopped;
    }
}

} // namespace korrin
