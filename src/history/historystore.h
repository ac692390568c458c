// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "history/historyrecord.h"
#include "history/historyrow.h"
#include "log/connlog.h"

namespace korrin {

// Where the history of ended connections lives. Every way of adding rows
// emits rowsAdded() once they are stored, so that an open window can show them.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    ~HistoryStore() override = default;

    // Appends one ended connection as one transaction; false when it could not
    // be written (notice() then says why, once). A row another program's
    // lock keeps out for now is kept and written later: that counts as written.
    virtual bool add(const HistoryRecord& record) = 0;
    // Months that hold connections, "yyyy-MM", newest first.
    virtual QStringList months() = 0;
    // The connections that ended in a month ("yyyy-MM"), oldest first.
    virtual QList<HistoryRecord> month(const QString& month) = 0;
    // Every connection, oldest first.
    virtual QList<HistoryRecord> all() = 0;
    // The connections of month() (all() with an empty month), handed to
    // `each` one at a time as they are read, until it returns false; false
    // when the rows could not all be handed over.
    virtual bool forEachRow(const QString& month, const std::function<bool(const HistoryRecord&)>& each)
    {
        for (const HistoryRecord& r : month.isEmpty() ? all() : this->month(month))
            if (!each(r))
                return false;
        return true;
    }
    // forEachRow for a reader that needs no HistoryRecord (the export): the
    // rows as they are read, each valid only during its call.
    virtual bool forEachRowView(const QString& month, const std::function<bool(const HistoryRowView&)>& each)
    {
        return forEachRow(month, [&each](const HistoryRecord& r) { return each(HistoryRowView::of(r)); });
    }
    // Takes the records of the connection log in once; false when they were
    // taken in before (or could not be).
    virtual bool importLog(const QList<LogRecord>& records) = 0;
    // Saves the running connection's figures as a row marked running (outcome
    // "running", with this process's mark so that another korrin can tell it
    // is alive); returns the row's id, 0 when it could not be written. id 0
    // adds a row, otherwise that row is updated in place.
    virtual qint64 saveRunning(const HistoryRecord& record, qint64 id) = 0;
    // The connection has ended: its running row (id) becomes the ended
    // record, in one transaction; id 0 adds the record as add() does. False
    // when it could not be written.
    virtual bool finishRunning(qint64 id, const HistoryRecord& record) = 0;
    // Rows marked running whose process no longer runs (or that another boot
    // left) become "interrupted", keeping their last figures; returns how many.
    virtual int closeInterrupted() = 0;
    // Rows of connections korrin left up when it ended whose line the user
    // has not been asked about yet, oldest first.
    virtual QList<HistoryRecord> leftLines() = 0;
    // The line of row id is dealt with: its marks go and its reason becomes
    // reason. False when the row could not be written (or is not there).
    virtual bool settleLeftLine(qint64 id, const QString& reason) = 0;
    // Received plus sent bytes of the rows whose end lies in [from, to),
    // leaving out the row `except` (the caller's own running row). Ends are
    // compared by the local time the row was written in, as months are.
    // Unknown or negative stored bytes count 0.
    virtual qint64 bytesBetween(const QDateTime& from, const QDateTime& to, qint64 except = 0) = 0;
    // A message for the user about something that went wrong with the store,
    // given once; empty when there is none.
    virtual QString takeNotice() = 0;

signals:
    void rowsAdded();
    // takeNotice() has something that came up outside any call (a row that
    // still waits for the file after a while).
    void noticeWaiting();
};

} // namespace korrin
