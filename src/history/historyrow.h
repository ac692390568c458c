// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "history/historyrecord.h"

class QVariant;
struct sqlite3;
struct sqlite3_stmt;

namespace korrin {

// Texts are read no longer than a window can show: a reason of megabytes,
// written by whatever else wrote the file, must not stall the window.
inline constexpr int kMaxHistoryName = 200;
inline constexpr int kMaxHistoryReason = 2000;

// What a value read back is held to, wherever it was kept (the file, the
// journal of waiting rows). `odd` is set when something was mended.
namespace rowrules {
// "yyyy-MM-ddTHH:mm:ss" and its offset from UTC: invalid when the text is
// not such a time; an offset no clock has is read as UTC.
QDateTime fromLocal(const QVariant& local, const QVariant& offset, bool& odd);
// Control characters become U+FFFD (line breaks and tabs stay with `lines`);
// a text longer than `max` is cut and marked with an ellipsis.
QString textOf(const QString& s, int max, bool lines, bool& odd);
} // namespace rowrules

// A row as it is read, before any QDateTime or QString is made of it: the
// export writes it out as it stands, the window makes a HistoryRecord of it.
// What it holds has been through the same rules either way.
struct HistoryRowView {
    // A local time by its parts and the offset from UTC in force; a time
    // taken from a QDateTime that no four-digit year can show keeps its ISO
    // text in `iso`.
    struct Time {
        bool valid = false;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int offset = 0;
        QByteArray iso;
        QDateTime toDateTime() const;
        static Time of(const QDateTime& t);
    };
    // A text: printable ASCII with nothing to mend points into the row
    // being read (valid until the next row), anything else is mended into
    // `text`.
    struct Text {
        const char* ascii = nullptr;
        qsizetype size = 0;
        QString text;
        bool isEmpty() const { return ascii ? size == 0 : text.isEmpty(); }
        QString toString() const { return ascii ? QString::fromLatin1(ascii, size) : text; }
    };

    qint64 id = 0;
    Time start, end, plannedEnd;
    int units = 0;
    std::optional<double> unitMinutes;
    Text tariff;
    std::optional<double> chargePerUnit;
    std::optional<double> cost;
    Text currency, dialer, entry, outcome, reason;
    std::optional<qint64> bytesReceived;
    std::optional<qint64> bytesSent;
    bool imported = false;
    bool hasLine = false;
    qint64 pid = 0;
    Text boot;
    qint64 started = -1;
    Text uuid, activePath;

    HistoryRecord toRecord() const;
    // The view of a record made elsewhere, for writers that take views.
    static HistoryRowView of(const HistoryRecord& r);
};

// The history's rows read straight from SQLite on a read-only connection of
// their own, each value converted where it is stepped onto: no QVariant for
// the usual storage class of a column, one prepared statement per question.
// Every reader of rows (the window's months, the export) goes through here,
// so that what one mends the other cannot let through.
class HistoryRowReader {
public:
    enum class Rows { All, Month, LeftLines };
    enum class Outcome { End, Stopped, Failed };
    struct Counts {
        int mended = 0; // rows read with values left out or bounded
        int left = 0;   // rows left out for want of a readable end
    };
    // Where a read that failed part way is taken up again: after the row
    // with this end (as stored) and id, in the order rows are read.
    struct After {
        bool set = false;
        int type = 0;
        std::string bytes;
        qint64 number = 0;
        double real = 0;
        qint64 id = 0;
    };

    HistoryRowReader() = default;
    ~HistoryRowReader() { close(); }
    HistoryRowReader(const HistoryRowReader&) = delete;
    HistoryRowReader& operator=(const HistoryRowReader&) = delete;

    // Opens the file for reading, never through a link: the caller has made
    // sure it is a plain file of this user. False with error() set.
    bool open(const QByteArray& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Hands the rows (of the month [from, to) for Rows::Month) to `take`,
    // ordered by end and id, until it returns false. With `after` set, only
    // the rows past it; `after` follows each row read, so that a caller can
    // take up a read that failed. Failed with error() and errorCode() set.
    Outcome read(Rows rows, const QString& from, const QString& to, After* after,
                 const std::function<bool(HistoryRecord&&)>& take, Counts& counts);
    // The same rows as views, for a reader that needs no HistoryRecord.
    Outcome readViews(Rows rows, const QString& from, const QString& to, After* after,
                      const std::function<bool(const HistoryRowView&)>& take, Counts& counts);

    // SQLite's message and primary result code of the last failure.
    QString error() const { return error_; }
    int errorCode() const { return code_; }

private:
    sqlite3_stmt* statement(Rows rows, bool resume, bool& cached);
    void fail(int code);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* cached_[3] = {nullptr, nullptr, nullptr};
    bool inUse_[3] = {false, false, false};
    QString error_;
    int code_ = 0;
};

} // namespace korrin
