#include "history/historyexport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>

#include "history/historyrules.h"

namespace korrin {

bool isMonthText(const QString& month)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}-(0[1-9]|1[0-2])$"));
    return re.match(month).hasMatch();
}

QString exportHistory(HistoryStore& store, const QString& path, const QString& month)
{
    if (!month.isEmpty() && !isMonthText(month))
        return QStringLiteral("not a month (yyyy-mm): %1").arg(month);
    const QByteArray csv = historyCsv(month.isEmpty() ? store.all() : store.month(month));
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.flush())
            return QStringLiteral("standard output cannot be written");
        return {};
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, out.errorString());
    out.write(csv);
    if (!out.commit())
        return QStringLiteral("%1: %2").arg(path, out.errorString());
    return {};
}

} // namespace korrin
