// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QMap>

#include "history/historystore.h"

namespace korrin::test {

// A history held in memory that counts how it is written to, for tests of
// how often the program writes.
class MemoryHistory : public HistoryStore {
public:
    // running is true for a row last written by saveRunning, until finishRunning or add stores it
    // closed.
    struct Row {
        HistoryRecord record;
        bool running = false;
    };

    // Never fails; each record gets a fresh id.
    bool add(const HistoryRecord& record) override
    {
        calls << QStringLiteral("add");
        ++adds;
        rows.insert(nextId++, {record, false});
        return true;
    }
    QStringList months() override { return {}; }
    QList<HistoryRecord> month(const QString&) override { return {}; }
    QList<HistoryRecord> all() override
    {
        QList<HistoryRecord> out;
        for (const Row& r : rows)
            out << r.record;
        return out;
    }
    bool importLog(const QList<LogRecord>&) override
    {
        calls << QStringLiteral("importLog");
        return false;
    }
    // With id 0 a new row is made and its id returned (1 on a fresh store); an unknown nonzero id
    // stores nothing and returns 0. Either way the call is counted and the id passed in is
    // recorded.
    qint64 saveRunning(const HistoryRecord& record, qint64 id) override
    {
        calls << QStringLiteral("saveRunning");
        ++saves;
        savedIds << id;
        if (id == 0)
            id = nextId++;
        else if (!rows.contains(id))
            return 0;
        rows.insert(id, {record, true});
        return id;
    }
    // Id 0 adds a new closed row; any other id, known or not, is written at that id. Always
    // reports success.
    bool finishRunning(qint64 id, const HistoryRecord& record) override
    {
        calls << QStringLiteral("finishRunning");
        ++finishes;
        finishedIds << id;
        rows.insert(id ? id : nextId++, {record, false});
        return true;
    }
    int closeInterrupted() override
    {
        calls << QStringLiteral("closeInterrupted");
        return 0;
    }
    // Only rows whose line is set, each with its id taken from the map key, so settleLeftLine can
    // find it again.
    QList<HistoryRecord> leftLines() override
    {
        calls << QStringLiteral("leftLines");
        QList<HistoryRecord> out;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (!it->record.line.isEmpty()) {
                out << it->record;
                out.last().id = it.key();
            }
        }
        return out;
    }
    // Not listed in calls, unlike the methods that precede it.
    bool settleLeftLine(qint64 id, const QString& reason) override
    {
        if (!rows.contains(id))
            return false;
        rows[id].record.line = {};
        rows[id].record.reason = reason;
        return true;
    }
    // Sums rows ending in [from, to), except the row with id except; a missing byte count counts
    // as zero. A row from earlier(end, 5000) with end inside the range adds 5000.
    qint64 bytesBetween(const QDateTime& from, const QDateTime& to, qint64 except) override
    {
        calls << QStringLiteral("bytesBetween");
        qint64 sum = 0;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const HistoryRecord& r = it->record;
            if (it.key() != except && r.end >= from && r.end < to)
                sum += r.bytesReceived.value_or(0) + r.bytesSent.value_or(0);
        }
        return sum;
    }
    QString takeNotice() override { return {}; }

    // A row of an earlier connection that ended at a time with so many bytes.
    void earlier(const QDateTime& end, qint64 bytes)
    {
        // Ten minutes long, one unit, all bytes received, stored closed.
        HistoryRecord r;
        r.start = end.addSecs(-600);
        r.end = end;
        r.units = 1;
        r.bytesReceived = bytes;
        r.bytesSent = 0;
        rows.insert(nextId++, {r, false});
    }

    // Ordered by id, so all() and leftLines() return rows in the order they were first given ids.
    QMap<qint64, Row> rows;
    // Shared by add, saveRunning, finishRunning and earlier.
    qint64 nextId = 1;
    int adds = 0;
    int saves = 0;
    int finishes = 0;
    // Ids as passed to saveRunning, zeros included.
    QList<qint64> savedIds;
    QList<qint64> finishedIds;
    // The calls that read or write, in order.
    QStringList calls;
};

} // namespace korrin::test
