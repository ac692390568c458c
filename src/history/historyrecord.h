// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/processmark.h"

namespace korrin {

// What the dialer knew about the link when it ended. The defaults describe a
// dialer that reports nothing: the link is taken as having come up.
struct LinkFacts {
    QString outcome = QStringLiteral("up"); // "up", "failed" or "dropped"
    QString reason;
    QString dialer = QStringLiteral("pppd");
    std::optional<qint64> bytesReceived;
    std::optional<qint64> bytesSent;
};

// One ended connection as the history keeps it. Times carry the UTC offset
// that was in force, so a row reads the same after a move or a clock change.
struct HistoryRecord {
    qint64 id = 0;
    QDateTime start;      // invalid when not known (imported from the log)
    QDateTime end;
    QDateTime plannedEnd; // invalid when not known
    int units = 0;
    std::optional<double> unitMinutes;
    QString tariff;       // "standard", "reduced", or empty when not known
    std::optional<double> chargePerUnit;
    std::optional<double> cost;
    QString currency;
    QString dialer;
    QString entry;        // entry name, or "…" and a phone number's last 4 digits
    // "up", "failed", "dropped", or empty when not known; "running" while the
    // connection lasts, "interrupted" when korrin ended before it could say,
    // "left running" when korrin ended with the line up.
    QString outcome;
    QString reason;
    std::optional<qint64> bytesReceived;
    std::optional<qint64> bytesSent;
    bool imported = false;
    // The line a "left running" row's korrin left up, as the next start finds
    // it again; empty when there is none, and once the user was asked.
    struct Line {
        ProcessMark process;  // pppd
        QString uuid;         // NetworkManager: the profile
        QString activePath;   // and its active connection
        bool isEmpty() const { return process.pid <= 0 && uuid.isEmpty(); }
        bool operator==(const Line&) const = default;
    };
    Line line;

    bool operator==(const HistoryRecord&) const = default;
};

// The entry as the history keeps it: a phone number only by its last 4 digits.
QString historyEntryName(const QString& entryName, const QString& phone, bool byPhone);

} // namespace korrin
