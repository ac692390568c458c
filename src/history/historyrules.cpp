#include "historyrules.h"

#include <QIODevice>
#include <QStringList>

namespace korrin {

QString monthOf(const HistoryRecord& r)
{
    return r.end.date().toString(QStringLiteral("yyyy-MM"));
}

qint64 secondsOnline(const HistoryRecord& r)
{
    if (!r.start.isValid() || !r.end.isValid())
        return 0;
    return std::max<qint64>(0, r.start.secsTo(r.end));
}

MonthTotals monthTotals(const QList<HistoryRecord>& records)
{
    MonthTotals t;
    for (const HistoryRecord& r : records) {
        t.units += r.units;
        t.cost += r.cost.value_or(0);
        if (r.outcome == QLatin1String("failed"))
            continue;
        ++t.connections;
        t.secondsOnline += secondsOnline(r);
    }
    return t;
}

QList<double> dailyCost(const QList<HistoryRecord>& records, const QString& month)
{
    const QDate first = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid())
        return {};
    QList<double> days(first.daysInMonth(), 0.0);
    for (const HistoryRecord& r : records) {
        const QDate d = r.end.date();
        if (d.year() == first.year() && d.month() == first.month())
            days[d.day() - 1] += r.cost.value_or(0);
    }
    return days;
}

QString csvField(const QString& v)
{
    const bool quote = v.contains(u',') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r')
        || (!v.isEmpty() && (v.front().isSpace() || v.back().isSpace()));
    if (!quote)
        return v;
    QString out = v;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString csvNumber(double v)
{
    // QString::number never uses the user's locale.
    return QString::number(v, 'g', 15);
}

QStringList historyCsvHeader()
{
    return {QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("planned_end"),
            QStringLiteral("units"), QStringLiteral("unit_minutes"), QStringLiteral("tariff"),
            QStringLiteral("charge_per_unit"), QStringLiteral("cost"), QStringLiteral("currency"),
            QStringLiteral("dialer"), QStringLiteral("entry"), QStringLiteral("outcome"),
            QStringLiteral("reason"), QStringLiteral("bytes_received"), QStringLiteral("bytes_sent"),
            QStringLiteral("imported")};
}

namespace {

QString iso(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

template <typename T>
QString num(const std::optional<T>& v)
{
    if (!v)
        return {};
    if constexpr (std::is_floating_point_v<T>)
        return csvNumber(*v);
    else
        return QString::number(*v);
}

void appendLine(QString& out, const HistoryRecord& r)
{
    const QStringList fields{
        iso(r.start), iso(r.end), iso(r.plannedEnd), QString::number(r.units), num(r.unitMinutes),
        csvField(r.tariff), num(r.chargePerUnit), num(r.cost), csvField(r.currency), csvField(r.dialer),
        csvField(r.entry), csvField(r.outcome), csvField(r.reason), num(r.bytesReceived), num(r.bytesSent),
        r.imported ? QStringLiteral("1") : QStringLiteral("0"),
    };
    out += fields.join(u',');
    out += QLatin1String("\r\n");
}

} // namespace

QByteArray historyCsv(const QList<HistoryRecord>& records)
{
    QString out = historyCsvHeader().join(u',') + QLatin1String("\r\n");
    out.reserve(out.size() + records.size() * 160);
    for (const HistoryRecord& r : records)
        appendLine(out, r);
    return out.toUtf8();
}

void writeHistoryCsv(QIODevice& dev, const QList<HistoryRecord>& records)
{
    dev.write(historyCsv(records));
}

} // namespace korrin
