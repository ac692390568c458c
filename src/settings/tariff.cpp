// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/tariff.h"

#include "platform/textrules.h"

namespace korrin {

qint64 tariffLimit(const QString& t)
{
    QString hour;
    if (t.size() >= 3 && t[2] == u':')
        hour = t.left(2);
    if (t.size() >= 2 && t[1] == u':')
        hour = t.left(1);
    const QString minute = t.right(2);
    return timeValue(roundInt16(leadingNumber(hour)), roundInt16(leadingNumber(minute)), 0);
}

} // namespace korrin

#include <QRegularExpression>

namespace korrin {

TariffPeriod selectTariff(bool reducedHoursOn, const QString& redStart, const QString& redEnd, qint64 now,
                          bool dayOff)
{
    TariffPeriod p = TariffPeriod::Standard;
    if (reducedHoursOn) {
        try {
            if (now > tariffLimit(redStart))
                p = TariffPeriod::Reduced;
            if (now < tariffLimit(redEnd))
                p = TariffPeriod::Reduced;
        } catch (const OverflowError&) {
            return p;
        }
    }
    if (dayOff)
        p = TariffPeriod::Reduced;
    return p;
}

QList<Holiday> parseHolidays(const QString& text, QStringList* bad)
{
    static const QRegularExpression split(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression form(QStringLiteral("^(?:([0-9]{4})-)?([0-9]{1,2})-([0-9]{1,2})$"));
    QList<Holiday> out;
    for (const QString& entry : text.split(split, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = form.match(entry);
        Holiday h;
        if (m.hasMatch()) {
            h.year = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
            h.month = m.captured(2).toInt();
            h.day = m.captured(3).toInt();
        }
        // A yearly date is checked against a leap year, so 02-29 stands.
        const bool valid = m.hasMatch() && QDate(h.year ? h.year : 2000, h.month, h.day).isValid();
        if (!valid) {
            if (bad)
                bad->append(entry);
            continue;
        }
        if (!out.contains(h))
            out.append(h);
    }
    return out;
}

QString holidaysText(const QList<Holiday>& holidays)
{
    QStringList parts;
    for (const Holiday& h : holidays) {
        const QString md = QStringLiteral("%1-%2").arg(h.month, 2, 10, QLatin1Char('0')).arg(h.day, 2, 10, QLatin1Char('0'));
        parts.append(h.year ? QStringLiteral("%1-%2").arg(h.year, 4, 10, QLatin1Char('0')).arg(md) : md);
    }
    return parts.join(u',');
}

bool isHoliday(const QList<Holiday>& holidays, const QDate& d)
{
    for (const Holiday& h : holidays)
        if (h.month == d.month() && h.day == d.day() && (h.year == 0 || h.year == d.year()))
            return true;
    return false;
}

} // namespace korrin
