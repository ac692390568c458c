// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the history on a generated file (bench/history_generate):
//
//   bench_history FILE            opening the store, the window on the newest
//                                 month, switching months, exporting all,
//                                 the row a disconnection writes, the bytes
//                                 of a cycle and of every row, the running
//                                 row saved in place, and closing the rows
//                                 of a korrin that is gone at start
//   bench_history FILE adds N     only the N rows (for counting syncs with strace)
//   bench_history FILE switch N   only N passes of month switches (for a profiler)
//
// Beside the window's month switch, in the same run and on the same months:
// a bare QTableView of the table's size over the same rows, painted by Qt's
// own item painting, as the reference a month switch is held against.
//
// Each figure is the time until the window has painted, on whatever display
// QT_QPA_PLATFORM names. Prints a Markdown table.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "fakes/fakeuihost.h"
#include "history/historyexport.h"
#include "history/historywindow.h"
#include "history/sqlitehistorystore.h"
#include "platform/resources.h"
#include "platform/uihost.h"

using namespace korrin;

namespace {

// Wall time, and the process's CPU time beside it: on a loaded machine the
// wall figure carries the waiting for a core, the CPU figure does not.
struct Stopwatch {
    QElapsedTimer wall;
    double cpu0 = 0;
    static double cpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    void start()
    {
        cpu0 = cpuMs();
        wall.start();
    }
};

struct Figures {
    std::vector<double> ms;
    std::vector<double> cpu;
    void add(const std::pair<double, double>& v)
    {
        ms.push_back(v.first);
        cpu.push_back(v.second);
    }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        const size_t n = ms.size();
        return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    }
    double max() { return *std::max_element(ms.begin(), ms.end()); }
    double cpuMedian()
    {
        std::sort(cpu.begin(), cpu.end());
        const size_t n = cpu.size();
        return n % 2 ? cpu[n / 2] : (cpu[n / 2 - 1] + cpu[n / 2]) / 2;
    }
};

std::pair<double, double> since(const Stopwatch& t)
{
    return {t.wall.nsecsElapsed() / 1e6, Stopwatch::cpuMs() - t.cpu0};
}

// Until the window has laid out and painted what it shows.
void settle(QWidget& w)
{
    QCoreApplication::processEvents();
    w.repaint();
    QCoreApplication::processEvents();
}

void row(const char* what, Figures& f, const char* target)
{
    std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %zu | %s |\n", what, f.median(), f.max(), f.cpuMedian(),
                f.ms.size(), target);
}

HistoryRecord disconnection(int i)
{
    HistoryRecord r;
    r.end = QDateTime::currentDateTime();
    r.start = r.end.addSecs(-600);
    r.plannedEnd = r.start.addSecs(900);
    r.units = 5 + i % 3;
    r.unitMinutes = 3;
    r.tariff = QStringLiteral("standard");
    r.chargePerUnit = 10;
    r.cost = r.units * 10.0;
    r.currency = QStringLiteral("Pence");
    r.dialer = QStringLiteral("pppd");
    r.entry = QStringLiteral("MyConnection");
    r.outcome = QStringLiteral("up");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The face and size korrin sets, or the table's texts would not fit as
    // they do in korrin.
    applyLook();
    if (argc < 2) {
        std::fputs("usage: bench_history FILE [adds N]\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (argc >= 4 && QByteArray(argv[2]) == "adds") {
        SqliteHistoryStore store(path);
        const int n = std::atoi(argv[3]);
        for (int i = 0; i < n; ++i)
            if (!store.add(disconnection(i)))
                return 1;
        return 0;
    }

    FakeUiHost ui;
    if (argc >= 4 && QByteArray(argv[2]) == "switch") {
        SqliteHistoryStore store(path);
        HistoryWindow win(store, ui);
        win.show();
        settle(win);
        const int months = std::min(static_cast<int>(store.months().size()), 25);
        for (int pass = 0, n = std::atoi(argv[3]); pass < n; ++pass)
            for (int k = 1; k < months; ++k) {
                win.lstMonths->setCurrentRow(pass % 2 == 0 ? k : months - 1 - k);
                settle(win);
            }
        return 0;
    }
    Figures open, window, whole, switching, exporting, adding;
    for (int i = 0; i < 11; ++i) {
        Stopwatch t;
        t.start();
        SqliteHistoryStore store(path);
        open.add(since(t));
        Stopwatch w;
        w.start();
        {
            HistoryWindow win(store, ui);
            win.show();
            settle(win);
            window.add(since(w));
            whole.add(since(t));
        }
    }

    SqliteHistoryStore store(path);
    const int months = store.months().size();
    const QStringList monthList = store.months();
    Figures reference, tablePaint, referencePaint, chartChoice, sorting;
    {
        HistoryWindow win(store, ui);
        win.show();
        settle(win);
        // The reference: Qt's own table, in a window of its own beside it,
        // with the window table's size, columns and rows, so that it paints
        // the same cells.
        HistoryTableModel bareModel;
        QTableView bare;
        bare.setModel(&bareModel);
        bare.resize(win.tblConnections->size());
        bare.verticalHeader()->hide();
        bare.verticalHeader()->setDefaultSectionSize(win.tblConnections->verticalHeader()->defaultSectionSize());
        for (int c = 0; c < HistoryTableModel::ColumnCount; ++c)
            bare.setColumnWidth(c, win.tblConnections->columnWidth(c));
        bare.show();
        settle(bare);
        // Down the list and back, one month at a time; the reference right
        // after the window on each month, so that both meet the same load.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 1; k < std::min(months, 25); ++k) {
                const int rowIndex = pass == 0 ? k : std::min(months, 25) - 1 - k;
                Stopwatch t;
                t.start();
                win.lstMonths->setCurrentRow(rowIndex);
                settle(win);
                switching.add(since(t));

                Stopwatch r;
                r.start();
                bareModel.setRecords(store.month(monthList[rowIndex]));
                settle(bare);
                reference.add(since(r));

                Stopwatch p;
                p.start();
                win.tblConnections->viewport()->repaint();
                tablePaint.add(since(p));
                Stopwatch q;
                q.start();
                bare.viewport()->repaint();
                referencePaint.add(since(q));
            }
        }
        // The other things one does in the window: the chart's choice, and
        // a sort by each column in turn, on the month shown.
        for (int i = 0; i < 10; ++i) {
            Stopwatch t;
            t.start();
            win.cboChart->setCurrentIndex(1 - win.cboChart->currentIndex());
            settle(win);
            chartChoice.add(since(t));
        }
        for (int c = 0; c < HistoryTableModel::ColumnCount * 2; ++c) {
            Stopwatch t;
            t.start();
            win.tblConnections->sortByColumn(c / 2, c % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
            settle(win);
            sorting.add(since(t));
        }
    }

    Figures reading, monthReading, showing;
    for (int k = 1; k < std::min(months, 25); ++k) {
        Stopwatch t;
        t.start();
        const QList<HistoryRecord> m = store.month(monthList[k]);
        monthReading.add(since(t));
    }
    {
        HistoryWindow win(store, ui);
        for (int k = 1; k < std::min(months, 25); ++k) {
            Stopwatch t;
            t.start();
            win.showMonth(monthList[k]);
            showing.add(since(t));
        }
    }
    for (int i = 0; i < 3; ++i) {
        Stopwatch t;
        t.start();
        const QList<HistoryRecord> all = store.all();
        reading.add(since(t));
    }

    QTemporaryDir dir;
    qint64 bytes = 0;
    for (int i = 0; i < 5; ++i) {
        const QString out = dir.filePath(QStringLiteral("all.csv"));
        Stopwatch t;
        t.start();
        if (!exportHistory(store, out, QString()).isEmpty())
            return 1;
        exporting.add(since(t));
        bytes = QFile(out).size();
    }
    const int rows = store.all().size();

    // The same export from the window's button, with a zero timer ticking
    // on the window's thread: the longest gap between two ticks is how long
    // the event loop was kept from running while the export ran.
    Figures windowExport, windowGap, idleGap;
    {
        HistoryWindow win(store, ui);
        const QString out = dir.filePath(QStringLiteral("window.csv"));
        win.setFileChooser([&out](QWidget*, const QString&) { return out; });
        win.show();
        settle(win);
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer tick;
            qint64 longest = 0;
            QTimer ticker;
            ticker.setInterval(0);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longest = std::max(longest, tick.nsecsElapsed());
                tick.start();
            });
            QFile::remove(out);
            Stopwatch t;
            t.start();
            tick.start();
            ticker.start();
            win.cmdExportAll->click();
            while (!win.cmdExportAll->isEnabled() || !QFile::exists(out))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
            windowExport.add(since(t));
            ticker.stop();
            windowGap.add({longest / 1e6, 0});
            if (!ui.boxes.isEmpty())
                return 1;
        }
        // The same timer with nothing to do, as long: the gaps the machine
        // itself makes (a loaded machine keeps a thread waiting for a core).
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer tick, run;
            qint64 longest = 0;
            QTimer ticker;
            ticker.setInterval(0);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longest = std::max(longest, tick.nsecsElapsed());
                tick.start();
            });
            run.start();
            tick.start();
            ticker.start();
            while (run.nsecsElapsed() / 1e6 < windowExport.ms[size_t(i)])
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ticker.stop();
            idleGap.add({longest / 1e6, 0});
        }
    }

    // A month's cycle ending at the newest row, as the data plan asks for it
    // once a second; and every row, the worst a range can be.
    Figures cycleBytes, allBytes, savingRunning, closing;
    const QDateTime newest = store.all().last().end;
    const QDateTime cycleFrom = newest.addMonths(-1), cycleTo = newest.addSecs(1);
    qint64 sum = 0;
    for (int i = 0; i < 200; ++i) {
        Stopwatch t;
        t.start();
        sum += store.bytesBetween(cycleFrom, cycleTo);
        cycleBytes.add(since(t));
    }
    for (int i = 0; i < 20; ++i) {
        Stopwatch t;
        t.start();
        sum += store.bytesBetween(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), cycleTo);
        allBytes.add(since(t));
    }
    qint64 runningId = 0;
    for (int i = 0; i < 200; ++i) {
        HistoryRecord r = disconnection(i);
        r.bytesReceived = i * 1000;
        Stopwatch t;
        t.start();
        runningId = store.saveRunning(r, runningId);
        savingRunning.add(since(t));
        if (runningId == 0)
            return 1;
    }
    if (!store.finishRunning(runningId, disconnection(0)))
        return 1;
    for (int i = 0; i < 20; ++i) {
        Stopwatch t;
        t.start();
        sum += store.closeInterrupted();
        closing.add(since(t));
    }
    if (sum < 0)
        return 1;

    for (int i = 0; i < 200; ++i) {
        Stopwatch t;
        t.start();
        if (!store.add(disconnection(i)))
            return 1;
        adding.add(since(t));
    }

    std::printf("%d connections in %d months; the export is %.1f MB.\n\n", rows, months, bytes / 1e6);
    std::printf("| step | wall, median | wall, max | CPU, median | runs | target |\n|---|---|---|---|---|---|\n");
    row("open the file (header and schema version)", open, "");
    row("history window on the newest month, painted", window, "< 200 ms");
    row("file and window together (`korrin --history`)", whole, "< 200 ms");
    row("switch to another month, painted", switching, "< 50 ms");
    row("(of which: read one month's rows)", monthReading, "");
    row("(of which: fill totals, chart and table, unpainted)", showing, "");
    row("(the table's cells painted again, alone)", tablePaint, "");
    row("reference: a bare QTableView over the same rows, month switch painted", reference, "");
    row("(the reference's cells painted again, alone)", referencePaint, "");
    row("the chart switched between cost and data, painted", chartChoice, "< 50 ms");
    row("the month's table sorted by a column, painted", sorting, "< 50 ms");
    row("export everything as CSV to a file", exporting, "< 1 s");
    row("(of which: read every row)", reading, "");
    row("export everything from the window's button, until written", windowExport, "");
    row("(the longest event-loop gap meanwhile; CPU not measured)", windowGap, "< 50 ms");
    row("(reference: the longest gap of the same timer with nothing to do, as long)", idleGap, "");
    row("the row of a disconnection (one transaction)", adding, "< 5 ms");
    row("bytes of a month's cycle", cycleBytes, "< 5 ms");
    row("bytes of every row", allBytes, "");
    row("the running row saved in place", savingRunning, "< 5 ms");
    row("closing interrupted rows at start (none)", closing, "");
    return 0;
}
