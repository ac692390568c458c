// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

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

} // namespace korrin
