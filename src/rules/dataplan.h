// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The data plan: an allowance of bytes per billing cycle, what to do on
// reaching it, and counting a connection's bytes from the interface's counters.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "storage/settingsstore.h"

namespace korrin {

enum class AtLimit { Warn, Hangup, Block };

struct DataPlan {
    qint64 allowance = 0;   // bytes, > 0
    int cycleStart = 1;     // 1..31
    int warnPercent = 80;   // 1..100
    AtLimit atLimit = AtLimit::Warn;

    friend bool operator==(const DataPlan&, const DataPlan&) = default;
};

// The largest allowance taken: far above any plan, far below where the byte
// figures could wrap.
inline constexpr qint64 kMaxAllowance = 1'000'000LL * 1'000'000'000LL; // 1,000,000 GB

// The plan as stored in [Data]; no plan when no allowance is set. A stored
// value that makes no sense gives no plan and a problem text for the user (one
// sentence naming the key and the value).
struct DataPlanReading {
    std::optional<DataPlan> plan;
    QString problem;
};
DataPlanReading readDataPlan(const SettingsStore& store);

// The writes that store the plan (none: the allowance emptied), for one writeBatch.
QList<SettingsStore::Write> dataPlanWrites(const std::optional<DataPlan>& plan);

// "500 MB", "2 GB", "1.5 GB" -> bytes; nullopt and a problem text when it is not one.
// MB is 1,000,000 bytes and GB 1,000,000,000, as providers bill.
std::optional<qint64> parseAllowance(const QString& text, QString* problem = nullptr);
// The stored form, e.g. "2 GB" / "500 MB" / "1.5 GB"; parseAllowance reads it
// back exactly. Empty for no allowance (0 or less).
QString allowanceText(qint64 bytes);

// "warn", "hangup", "block" as stored.
QString atLimitText(AtLimit a);
std::optional<AtLimit> parseAtLimit(const QString& text);

struct Cycle {
    QDate first;
    QDate last;
}; // inclusive
// The billing cycle holding a day. A month shorter than the start day starts
// its cycle on its last day. A start out of 1..31 is taken as the nearest of them.
Cycle cycleFor(const QDate& day, int cycleStart);

// For people: "0 B", "980 kB", "412 MB", "1.61 GB" (decimal units, three
// significant digits from kB up). Less than nothing shows as "0 B".
QString bytesText(qint64 bytes);

// Bytes of one connection from the interface's counters, sampled once a
// second: a counter that goes back (a redial on a new interface) is a new
// start, never a negative amount; unknown samples (-1) are skipped.
class ByteTally {
public:
    // The counters count from zero on a new interface, so a first sample counts
    // whole; on an interface that was up before, baseline() its values first.
    void sample(qint64 received, qint64 sent);
    // Counters' values that are not this connection's.
    void baseline(qint64 received, qint64 sent);
    // Received plus sent; stops at the largest figure rather than wrapping.
    qint64 total() const;
    void reset();

private:
    qint64 lastReceived_ = 0;
    qint64 lastSent_ = 0;
    qint64 total_ = 0;
};

enum class DataLevel { Below, Warning, Reached };
// Warning at warnPercent of the allowance, Reached at the allowance.
DataLevel dataLevel(const DataPlan& plan, qint64 used);

} // namespace korrin
