#include "log/connlog.h"

namespace korrin {

namespace {
const QString kSection = QStringLiteral("logging");
const QString kNone = QStringLiteral("-");
QString key(const char* prefix, int n)
{
    return QString::fromLatin1(prefix) + u' ' + QString::number(n);
}
} // namespace

QList<LogRecord> ConnectionLog::readlog() const
{
    QList<LogRecord> list;
    for (int n = 1; n <= kMaxRecords; ++n) {
        LogRecord r;
        r.date = store_.read(kApp, kSection, key("dat", n), kNone);
        r.time = store_.read(kApp, kSection, key("tim", n), kNone);
        r.units = store_.read(kApp, kSection, key("uni", n), kNone);
        if (r.date == kNone)
            break;
        list.append(r);
    }
    return list;
}

void ConnectionLog::writelog(qint16 units, const QString& tim, const QString& dat)
{
    QList<LogRecord> list = readlog();
    const QString unitsText = units < 0 ? QString::number(units) : u' ' + QString::number(units);
    list.prepend(LogRecord{dat, tim, unitsText});
    QList<SettingsStore::Write> writes;
    writes.reserve(list.size() * 3);
    for (int n = 1; n <= list.size(); ++n) {
        const LogRecord& r = list[n - 1];
        writes.append({kSection, key("dat", n), r.date});
        writes.append({kSection, key("tim", n), r.time});
        writes.append({kSection, key("uni", n), r.units});
    }
    store_.writeBatch(kApp, writes);
    emit written(list);
}

void ConnectionLog::clearlog()
{
    QList<SettingsStore::Write> writes;
    for (int n = 1; n <= kMaxRecords; ++n) {
        writes.append({kSection, key("dat", n), kNone});
        writes.append({kSection, key("tim", n), kNone});
        writes.append({kSection, key("uni", n), kNone});
    }
    store_.writeBatch(kApp, writes);
}

} // namespace korrin
