#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace korrin {

// Wall time in whole seconds, and a steady count that goes on through suspend
// and is not moved by clock changes.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;      // local time, whole seconds
    virtual qint64 steadySeconds() const = 0;

    qint64 secondsOfDay() const;            // 0..86399
    QDate today() const { return now().date(); }
    int weekday() const { return today().dayOfWeek(); } // 1 Monday .. 7 Sunday
    QString dateText() const;               // "mm-dd-yyyy"
    QString fixedTime() const;              // "hh:mm:ss"
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    qint64 steadySeconds() const override;
};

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
