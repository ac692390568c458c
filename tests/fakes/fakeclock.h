// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/clock.h"

namespace korrin {

// A clock for tests; it moves only when told.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)))
        : now_(start) {}
    QDateTime now() const override { return now_; }
    qint64 steadySeconds() const override { return steady_; }
    void set(const QDateTime& t) { now_ = t; }
    void set(const QDate& d, const QTime& t) { now_ = QDateTime(d, t); }
    // Wall and steady time move together, as in normal running.
    void advance(qint64 secs) { now_ = now_.addSecs(secs); steady_ += secs; }
    // Only the wall clock moves (a clock change).
    void jumpWall(qint64 secs) { now_ = now_.addSecs(secs); }
    // Only the steady count moves (time spent that the wall clock hides).
    void advanceSteady(qint64 secs) { steady_ += secs; }

private:
    QDateTime now_;
    qint64 steady_ = 1000;
};

} // namespace korrin
