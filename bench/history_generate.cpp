// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Makes a history file of generated connections, for the benchmarks and the
// screenshots: ten years of heavy use by default.
//
//   history_generate FILE [ROWS] [LAST-DAY yyyy-mm-dd]
//
// Rows end on LAST-DAY (default today) and before it, about 14 a day, in
// transactions of 50,000 (a million rows at once would take gigabytes); the
// file is made by the program's own store.
#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <random>

#include "history/sqlitehistorystore.h"

using namespace korrin;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: history_generate FILE [ROWS] [LAST-DAY yyyy-mm-dd]\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rows = argc > 2 ? std::atoi(argv[2]) : 50000;
    const QDate last = argc > 3 ? QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate) : QDate::currentDate();
    const int days = 3653; // ten years
    SqliteHistoryStore store(path);
    if (!store.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.takeNotice()));
        return 1;
    }
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> dayOf(0, days - 1), minuteOf(0, 24 * 60 - 1), unitsOf(1, 20);
    std::uniform_int_distribution<int> pct(0, 99);
    const QStringList entries{QStringLiteral("MyConnection"), QStringLiteral("Work, dial-in"),
                              QStringLiteral("Backup \"slow\" line"), QStringLiteral("…0123")};
    // Days first, sorted, so rows go in in the order they ended.
    std::vector<std::pair<int, int>> when(rows);
    for (auto& w : when)
        w = {days - 1 - dayOf(rng), minuteOf(rng)};
    std::sort(when.begin(), when.end());
    constexpr int kBatch = 50000;
    QList<HistoryRecord> batch;
    batch.reserve(std::min(rows, kBatch));
    for (const auto& [dayIndex, minute] : when) {
        HistoryRecord r;
        const QDate d = last.addDays(dayIndex - (days - 1));
        r.start = QDateTime(d, QTime(minute / 60, minute % 60));
        const bool reduced = minute >= 18 * 60 || minute < 8 * 60 || d.dayOfWeek() >= 6;
        const double unitMinutes = reduced ? 15 : 3;
        const int p = pct(rng);
        r.units = p < 3 ? 0 : unitsOf(rng);
        r.outcome = p < 3 ? QStringLiteral("failed") : p < 8 ? QStringLiteral("dropped") : QStringLiteral("up");
        r.reason = p < 3 ? QStringLiteral("No dial tone") : p < 8 ? QStringLiteral("Carrier lost") : QString();
        const qint64 used = p < 3 ? 30 : qint64(r.units * unitMinutes * 60 * (p < 8 ? 0.5 : 0.9));
        r.end = r.start.addSecs(used);
        r.plannedEnd = r.start.addSecs(qint64(r.units * unitMinutes * 60));
        r.unitMinutes = unitMinutes;
        r.tariff = reduced ? QStringLiteral("reduced") : QStringLiteral("standard");
        r.chargePerUnit = 10;
        r.cost = r.units * 10.0;
        r.currency = QStringLiteral("Pence");
        r.dialer = QStringLiteral("pppd");
        r.entry = entries[p % entries.size()];
        if (p >= 3) {
            r.bytesReceived = qint64(used) * 4000 + p;
            r.bytesSent = qint64(used) * 500 + p;
        }
        batch.append(r);
        if (batch.size() == kBatch) {
            if (!store.addBatch(batch)) {
                std::fputs("the rows could not be written\n", stderr);
                return 1;
            }
            batch.clear();
        }
    }
    if (!batch.isEmpty() && !store.addBatch(batch)) {
        std::fputs("the rows could not be written\n", stderr);
        return 1;
    }
    std::printf("%d rows in %s\n", rows, argv[1]);
    return 0;
}
