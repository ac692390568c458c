// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/textrules.h"

#include <QRegularExpression>
#include <clocale>
#include <cmath>
#include <ctime>
#include <langinfo.h>

namespace korrin {

double leadingNumber(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    QString number;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        number += text[i++];
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            number += c;
            digits = true;
        } else if (c == u'.' && !point) {
            number += c;
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point, such as "-." or "+", has no digits and yields 0 rather than a failed
    // conversion.
    if (!digits)
        return 0.0;
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok ? v : 0.0;
}

// 2.5 gives 2 and 3.5 gives 4; the result depends on the floating-point rounding mode in force at
// the call.
static double roundHalfEven(double value)
{
    // nearbyint follows the default rounding mode, which rounds halves to even.
    return std::nearbyint(value);
}

qint16 roundInt16(double value)
{
    const double r = roundHalfEven(value);
    // Written as a negated range test so NaN, for which every comparison is false, also raises
    // OverflowError.
    if (!(r >= -32768.0 && r <= 32767.0))
        throw OverflowError("value out of the 16-bit range");
    return static_cast<qint16>(r);
}

qint32 roundInt32(double value)
{
    const double r = roundHalfEven(value);
    // 2147483647.4 rounds to 2147483647 and passes; 2147483647.5 rounds to the even 2147483648 and
    // is refused.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw OverflowError("value out of the 32-bit range");
    return static_cast<qint32>(r);
}

QString decimalText(double value)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    // Fifteen significant digits turn 0.1+0.2 into "0.3"; magnitudes of 1e15 and more come out in
    // exponent form, such as "1e+20".
    return QString::number(value, 'g', 15);
}

QString blankDecimalText(double value)
{
    const QString t = decimalText(value);
    return t.startsWith(u'-') ? t : QStringLiteral(" ") + t;
}

qint64 timeValueWide(qint64 hours, qint64 minutes, qint64 seconds)
{
    // Carry and borrow come from plain arithmetic: 0, 75, 0 gives 4500, which is 1:15:00.
    return hours * 3600 + minutes * 60 + seconds;
}

qint64 timeValue(double hours, double minutes, double seconds)
{
    // Each part must fit 16 bits on its own, so 40000 minutes raises OverflowError even though the
    // sum would fit.
    return timeValueWide(roundInt16(hours), roundInt16(minutes), roundInt16(seconds));
}

qint64 timeOfDay(qint64 seconds)
{
    // C++ % keeps the sign of the dividend, so -1 % 86400 is -1 and is moved up to 86399.
    const qint64 r = seconds % kSecondsPerDay;
    return r < 0 ? r + kSecondsPerDay : r;
}

static QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString fixedTimeText(qint64 seconds)
{
    const qint64 t = timeOfDay(seconds);
    // 90061 is first cut to 3661 within the day, giving "01:01:01".
    return twoDigits(t / 3600) + u':' + twoDigits(t / 60 % 60) + u':' + twoDigits(t % 60);
}

QString durationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Hours keep all their digits: 90061 gives "25:01:01" and 360000 gives "100:00:00".
    return twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

static QString& formatOverride()
{
    static QString f;
    return f;
}

void setUserTimeFormatForTesting(const QString& strftimeFormat)
{
    formatOverride() = strftimeFormat;
}

static void ensureLocale()
{
    // The locale's LC_TIME is taken from the environment on the first call only.
    static const bool done = [] {
        std::setlocale(LC_TIME, "");
        return true;
    }();
    (void)done;
}

QString userTimeFormat()
{
    if (!formatOverride().isEmpty())
        return formatOverride();
    ensureLocale();
    const char* f = nl_langinfo(T_FMT);
    QString fmt = (f && *f) ? QString::fromLocal8Bit(f) : QStringLiteral("%H:%M:%S");
    // The shorthands %r and %T are expanded so the returned format names its hour, minute, second
    // and marker fields.
    if (fmt == QLatin1String("%r"))
        fmt = QStringLiteral("%I:%M:%S %p");
    else if (fmt == QLatin1String("%T"))
        fmt = QStringLiteral("%H:%M:%S");
    return fmt;
}

QString userTimeText(qint64 seconds)
{
    ensureLocale();
    const qint64 t = timeOfDay(seconds);
    std::tm tm{};
    tm.tm_hour = static_cast<int>(t / 3600);
    tm.tm_min = static_cast<int>(t / 60 % 60);
    tm.tm_sec = static_cast<int>(t % 60);
    // The date fields are fixed, so a format that also prints a date prints the same one every
    // time.
    tm.tm_mday = 30;
    tm.tm_mon = 11;
    tm.tm_year = -1;
    char buf[128];
    const QByteArray fmt = userTimeFormat().toLocal8Bit();
    const size_t len = std::strftime(buf, sizeof buf, fmt.constData(), &tm);
    // strftime returns 0 when the text does not fit the buffer or is empty; the fixed 24-hour text
    // is used then.
    if (len == 0)
        return fixedTimeText(t);
    return QString::fromLocal8Bit(buf, static_cast<qsizetype>(len)).trimmed();
}

static bool isPmMarker(const QString& marker)
{
    ensureLocale();
    // " P.M." is trimmed, lowered and stripped of points to "pm" before comparing.
    const QString m = marker.trimmed().toLower().remove(u'.');
    if (m.isEmpty())
        return false;
    const QString pm = QString::fromLocal8Bit(nl_langinfo(PM_STR)).toLower().remove(u'.');
    if (!pm.isEmpty() && m == pm)
        return true;
    return m == QLatin1String("pm") || m == QLatin1String("p");
}

static bool isAmMarker(const QString& marker)
{
    // Called only after isPmMarker, which has already set the locale.
    const QString m = marker.trimmed().toLower().remove(u'.');
    const QString am = QString::fromLocal8Bit(nl_langinfo(AM_STR)).toLower().remove(u'.');
    return (!am.isEmpty() && m == am) || m == QLatin1String("am") || m == QLatin1String("a");
}

qint64 readUserTime(const QString& text)
{
    // The time is the last h:mm[:ss] group; whatever stands before it (a date)
    // is ignored, and a marker after it decides AM or PM.
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,2})[:.](\\d{1,2})(?:[:.](\\d{1,2}))?(?!\\d)\\s*([^\\d\\s:.][^\\d\\s]*)?"));
    // "Mon 12:05 a.m." ends with the match "12:05 a.m.", whose marker is "a.m.", giving 0:05, that
    // is 300.
    QRegularExpressionMatch last;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        last = it.next();
    if (!last.hasMatch())
        return -1;
    int h = last.captured(1).toInt();
    const int m = last.captured(2).toInt();
    const int s = last.captured(3).isEmpty() ? 0 : last.captured(3).toInt();
    const QString marker = last.captured(4);
    // The hour is checked only after the marker, so "13:00 pm" stays 13 and is accepted.
    if (m > 59 || s > 59)
        return -1;
    if (!marker.isEmpty()) {
        if (isPmMarker(marker)) {
            if (h < 12)
                h += 12;
        } else if (isAmMarker(marker)) {
            if (h == 12)
                h = 0;
        }
    }
    // A bare "24:00" is refused.
    if (h > 23)
        return -1;
    return h * 3600 + m * 60 + s;
}

} // namespace korrin
