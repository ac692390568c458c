// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/tariff.h"

#include <QDate>
#include <QList>
#include <QStringView>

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

namespace {

// Digits 0-9 only, between min and max of them; -1 otherwise.
int digitsValue(QStringView part, qsizetype min, qsizetype max)
{
    if (part.size() < min || part.size() > max)
        return -1;
    int v = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// "yyyy-mm-dd" or "mm-dd" (one or two digits each for month and day); false
// for anything else. Read by hand: the options window reads the list as
// korrin starts, and a pattern would have to be compiled for it first.
bool readHoliday(QStringView entry, Holiday& h)
{
    const QList<QStringView> parts = entry.split(u'-');
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    const qsizetype first = parts.size() - 2;
    const int year = first ? digitsValue(parts[0], 4, 4) : 0;
    const int month = digitsValue(parts[first], 1, 2);
    const int day = digitsValue(parts[first + 1], 1, 2);
    if (year < 0 || month < 0 || day < 0)
        return false;
    h.year = year;
    h.month = month;
    h.day = day;
    return true;
}

} // namespace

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
    QList<Holiday> out;
    // Entries are apart by commas, semicolons and white space, any number.
    qsizetype at = 0;
    while (at < text.size()) {
        const auto apart = [](QChar c) { return c == u',' || c == u';' || c.isSpace(); };
        while (at < text.size() && apart(text[at]))
            ++at;
        qsizetype end = at;
        while (end < text.size() && !apart(text[end]))
            ++end;
        if (end == at)
            break;
        const QStringView entry = QStringView(text).mid(at, end - at);
        at = end;
        Holiday h;
        // A yearly date is checked against a leap year, so 02-29 stands.
        const bool valid = readHoliday(entry, h) && QDate(h.year ? h.year : 2000, h.month, h.day).isValid();
        if (!valid) {
            if (bad)
                bad->append(entry.toString());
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
