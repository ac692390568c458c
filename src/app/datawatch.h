// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDate>
#include <QString>
#include <optional>

#include "platform/notice.h"
#include "platform/platform.h"
#include "rules/dataplan.h"

namespace korrin {

class Program;

// The data on the running connection: counts the link's bytes on the
// countdown's tick, keeps the connection's figures in the history as a
// running row (at most once a minute, so a crash loses little), and, with a
// data plan, warns once a cycle, tells when the allowance is used up and
// hangs up or refuses as the plan says. The main window only calls it.
class DataWatch {
public:
    DataWatch(Platform& platform, Program& program);
    ~DataWatch();

    // Before dialling: why a new connection is refused (a blocking plan whose
    // cycle is spent); empty when it may go ahead. Reads the plan in force.
    QString refusal();
    // The countdown has begun: counting starts from nothing.
    void started();
    // One tick of the countdown. True when the plan hung up.
    bool tick();
    // The line is about to be let go: its last count, while the counters
    // are still there.
    void lineGoing();
    // The connection has ended, booked or not.
    void ended();

    // The history row the running connection is kept in, 0 when none yet;
    // taken by the record that ends it.
    qint64 takeRunning();

    // Bytes through this connection's line(s) so far; the cycle's bytes with
    // this connection's, 0 without a plan.
    qint64 thisConnection() const;
    qint64 usedInCycle() const;
    // Bytes of the connections ending in the days first..last, the running
    // one counted once; -1 without a history.
    qint64 usedBetween(const QDate& first, const QDate& last) const;
    // The line under the strip's time; empty while the counters are unknown.
    QString line() const;

private:
    void readPlan();
    void sample();
    qint64 historyBytes(const Cycle& cycle) const;
    void saveRunning();
    bool checkLevel();
    void tellProblem(const QString& text);

    Platform& p_;
    Program& program_;
    NoticeOnce problems_;
    std::optional<DataPlan> plan_;
    Cycle cycle_;
    qint64 cycleBase_ = 0;      // the cycle's bytes in the history before this connection
    qint64 beforeCycle_ = 0;    // this connection's bytes counted before its cycle began
    ByteTally tally_;
    bool everKnown_ = false;
    bool running_ = false;      // between started() and ended()
    qint64 runningId_ = 0;
    qint64 lastSave_ = 0;       // steady seconds of the last running row (or the start)
    bool toldUsedUp_ = false;
    // With `hangup`, a connection the user starts in a spent cycle is theirs
    // to make: it is told, not ended on its first tick at the cost of a unit.
    bool spentAtStart_ = false;
    int warningNotice_ = 0;
    quint64 serial_ = 0;        // answers to notices of earlier connections are stale
};

} // namespace korrin
