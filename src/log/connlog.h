// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QObject>
#include <QString>

#include "storage/settingsstore.h"

namespace korrin {

struct LogRecord {
    QString date;
    QString time;
    QString units;
    bool operator==(const LogRecord&) const = default;
};

// The connection log, kept as numbered keys in the "logging" section.
class ConnectionLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRecords = 30;
    explicit ConnectionLog(SettingsStore& store, QObject* parent = nullptr)
        : QObject(parent), store_(store) {}

    // Newest first, at most 30; stops at the first date that reads "-".
    QList<LogRecord> readlog() const;
    // Puts a record in front and writes back every record read, in one batch.
    void writelog(qint16 units, const QString& tim, const QString& dat);
    // Writes the no-record marker under the keys of numbers 1 to 30, in one batch.
    void clearlog();

signals:
    // The list that writelog has just written, for an open viewer.
    void written(const QList<LogRecord>& records);

private:
    SettingsStore& store_;
};

} // namespace korrin
