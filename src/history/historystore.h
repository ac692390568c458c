#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "history/historyrecord.h"
#include "log/connlog.h"

namespace korrin {

// Where the history of ended connections lives. Every way of adding rows
// emits rowsAdded() once they are stored, so that an open window can show them.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    ~HistoryStore() override = default;

    // Appends one ended connection as one transaction; false when it could not
    // be written (notice() then says why, once).
    virtual bool add(const HistoryRecord& record) = 0;
    // Months that hold connections, "yyyy-MM", newest first.
    virtual QStringList months() = 0;
    // The connections that ended in a month ("yyyy-MM"), oldest first.
    virtual QList<HistoryRecord> month(const QString& month) = 0;
    // Every connection, oldest first.
    virtual QList<HistoryRecord> all() = 0;
    // Takes the records of the connection log in once; false when they were
    // taken in before (or could not be).
    virtual bool importLog(const QList<LogRecord>& records) = 0;
    // A message for the user about something that went wrong with the store,
    // given once; empty when there is none.
    virtual QString takeNotice() = 0;

signals:
    void rowsAdded();
};

} // namespace korrin
