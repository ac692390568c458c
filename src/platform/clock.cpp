// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/clock.h"
#include "platform/textrules.h"

#include <ctime>

namespace korrin {

qint64 Clock::secondsOfDay() const
{
    const QTime t = now().time();
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

QString Clock::dateText() const
{
    return today().toString(QStringLiteral("MM-dd-yyyy"));
}

QString Clock::fixedTime() const
{
    return fixedTimeText(secondsOfDay());
}

QDateTime SystemClock::now() const
{
    QDateTime t = QDateTime::currentDateTime();
    const QTime tm = t.time();
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second()));
    return t;
}

qint64 SystemClock::steadySeconds() const
{
    // Boot time keeps counting while the machine sleeps and ignores clock changes.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec;
}

} // namespace korrin
