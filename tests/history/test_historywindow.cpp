// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history window on a real file: months, totals, the chart's bars, the
// sortable table and the export.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "fakes/fakeuihost.h"
#include "history/daychart.h"
#include "history/historyrules.h"
#include "history/historywindow.h"
#include "history/sqlitehistorystore.h"
#include "testsupport.h"

namespace korrin {
namespace {

HistoryRecord made(const char* startIso, int minutes, int units, double cost, const char* entry = "MyConnection")
{
    HistoryRecord r;
    const QDateTime s = QDateTime::fromString(QString::fromLatin1(startIso), Qt::ISODate);
    r.start = QDateTime(s.date(), s.time(), Qt::OffsetFromUTC, 3600);
    r.end = r.start.addSecs(minutes * 60);
    r.units = units;
    r.cost = cost;
    r.currency = QStringLiteral("Pence");
    r.entry = QString::fromUtf8(entry);
    r.outcome = QStringLiteral("up");
    return r;
}

struct HistoryWindowTest : ::testing::Test {
    QTemporaryDir dir;
    SqliteHistoryStore store{dir.filePath(QStringLiteral("history.sqlite"))};
    FakeUiHost ui;

    void SetUp() override
    {
        for (const HistoryRecord& r : {made("2026-10-03T10:00:00", 30, 10, 100),
                                       made("2026-11-02T09:00:00", 15, 5, 50),
                                       made("2026-11-02T21:00:00", 60, 4, 40, "Night, \"cheap\""),
                                       made("2026-11-30T23:50:00", 20, 7, 70),  // ends 1 December
                                       made("2026-12-16T12:00:00", 9, 3, 30)})
            ASSERT_TRUE(store.add(r));
    }
    QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
};

// Turns the event loop until the window's export has ended.
void waitForExport(HistoryWindow& w)
{
    QElapsedTimer t;
    t.start();
    while (w.isExporting() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.isExporting()) << "the export never ended";
}

// Rows enough that an export takes a while: n rows, a few a day.
QList<HistoryRecord> manyRows(int n)
{
    QList<HistoryRecord> rows;
    rows.reserve(n);
    const QDateTime base(QDate(2016, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600);
    for (int i = 0; i < n; ++i) {
        HistoryRecord r;
        r.end = base.addSecs(qint64(i) * 6000);
        r.start = r.end.addSecs(-600 - i % 3000);
        r.units = i % 11;
        r.unitMinutes = 3;
        r.tariff = QStringLiteral("standard");
        r.cost = i % 11 * 10;
        r.currency = QStringLiteral("Pence");
        r.dialer = QStringLiteral("pppd");
        r.entry = QStringLiteral("Entry %1").arg(i % 17);
        r.outcome = i % 29 ? QStringLiteral("up") : QStringLiteral("failed");
        r.reason = i % 29 ? QString() : QStringLiteral("no \"carrier\", again");
        r.bytesReceived = qint64(i) * 1000;
        rows.append(r);
    }
    return rows;
}

TEST_F(HistoryWindowTest, OpensOnTheNewestMonthAndFollowsTheChoice)
{
    HistoryWindow w(store, ui);
    ASSERT_EQ(w.lstMonths->count(), 3);
    EXPECT_EQ(w.lstMonths->item(0)->data(Qt::UserRole).toString(), QStringLiteral("2026-12"));
    EXPECT_EQ(w.lstMonths->item(2)->data(Qt::UserRole).toString(), QStringLiteral("2026-10"));
    EXPECT_EQ(w.lstMonths->currentRow(), 0);
    EXPECT_EQ(w.currentMonth(), QStringLiteral("2026-12"));

    struct Expect {
        int row;
        const char* connections;
        const char* online;
        const char* units;
        const char* cost;
        int rows;
        QList<std::pair<int, double>> bars; // day, cost; the other days 0
        int days;
    } cases[] = {
        {0, "Connections: 2", "Time online: 00:29:00", "Units: 10", "Cost: 100.00 Pence", 2, {{1, 70}, {16, 30}}, 31},
        {1, "Connections: 2", "Time online: 01:15:00", "Units: 9", "Cost: 90.00 Pence", 2, {{2, 90}}, 30},
        {2, "Connections: 1", "Time online: 00:30:00", "Units: 10", "Cost: 100.00 Pence", 1, {{3, 100}}, 31},
    };
    for (const Expect& e : cases) {
        w.lstMonths->setCurrentRow(e.row);
        SCOPED_TRACE(w.currentMonth().toStdString());
        EXPECT_EQ(w.lblConnections->text(), QString::fromLatin1(e.connections));
        EXPECT_EQ(w.lblOnline->text(), QString::fromLatin1(e.online));
        EXPECT_EQ(w.lblUnits->text(), QString::fromLatin1(e.units));
        EXPECT_EQ(w.lblCost->text(), QString::fromLatin1(e.cost));
        EXPECT_EQ(w.model()->rowCount(), e.rows);
        ASSERT_EQ(w.chtDays->sets().size(), 1);
        const QList<double>& bars = w.chtDays->sets()[0].values;
        ASSERT_EQ(bars.size(), e.days);
        EXPECT_EQ(w.chtDays->dayLabels().size(), e.days);
        EXPECT_EQ(w.chtDays->dayLabels().last(), QString::number(e.days));
        QList<double> expected(e.days, 0.0);
        for (auto [day, cost] : e.bars)
            expected[day - 1] = cost;
        for (int i = 0; i < e.days; ++i)
            EXPECT_EQ(bars[i], expected[i]) << "day " << i + 1;
    }
}

// The month's data beside its cost: received plus sent of its rows, figures
// the dialer did not know or that make no sense counting nothing.
TEST_F(HistoryWindowTest, MonthsDataIsShownBesideItsCost)
{
    HistoryRecord counted = made("2026-12-17T08:00:00", 30, 3, 30);
    counted.bytesReceived = 1'000'000'000;
    counted.bytesSent = 10'000'000;
    HistoryRecord odd = made("2026-12-18T08:00:00", 30, 3, 30);
    odd.bytesReceived = -5;
    odd.bytesSent = 600'000'000;
    for (const HistoryRecord& r : {counted, odd})
        ASSERT_TRUE(store.add(r));
    HistoryWindow w(store, ui);
    const struct {
        int row;
        const char* data;
    } cases[] = {{0, "Data: 1.61 GB"}, {1, "Data: 0 B"}};
    for (const auto& c : cases) {
        w.lstMonths->setCurrentRow(c.row);
        EXPECT_EQ(w.lblData->text(), QString::fromLatin1(c.data)) << w.currentMonth().toStdString();
    }
    w.show();
    test::processEvents();
    EXPECT_GT(w.lblData->x(), w.lblCost->x()) << "beside the cost, after it";
}

TEST_F(HistoryWindowTest, TableSortsByValueNotByText)
{
    ASSERT_TRUE(store.add(made("2026-12-17T08:00:00", 120, 12, 120)));
    HistoryWindow w(store, ui);
    auto cell = [&](int row, int col) { return w.model()->index(row, col).data().toString(); };
    ASSERT_EQ(w.model()->rowCount(), 3);
    w.tblConnections->sortByColumn(HistoryTableModel::Cost, Qt::DescendingOrder);
    // As text "70" would come before "120".
    EXPECT_EQ(cell(0, HistoryTableModel::Cost), QStringLiteral("120.00"));
    EXPECT_EQ(cell(1, HistoryTableModel::Cost), QStringLiteral("70.00"));
    EXPECT_EQ(cell(2, HistoryTableModel::Cost), QStringLiteral("30.00"));
    w.tblConnections->sortByColumn(HistoryTableModel::Duration, Qt::AscendingOrder);
    EXPECT_EQ(cell(0, HistoryTableModel::Duration), QStringLiteral("00:09:00"));
    EXPECT_EQ(cell(2, HistoryTableModel::Duration), QStringLiteral("02:00:00"));
    // The order chosen holds when another month is shown.
    w.lstMonths->setCurrentRow(1);
    EXPECT_EQ(cell(0, HistoryTableModel::Duration), QStringLiteral("00:15:00"));
    EXPECT_EQ(cell(0, HistoryTableModel::End), QStringLiteral("2026-11-02 09:15:00"));
}

// The table paints its cells itself, for speed: the same pixels as Qt's own
// item painting, a selected row, the focus and a text elided for want of
// room among them.
TEST_F(HistoryWindowTest, TableCellsLookAsQtPaintsThem)
{
    HistoryRecord failed = made("2026-12-20T10:00:00", 1, 0, 0);
    failed.outcome = QStringLiteral("failed");
    failed.reason = QStringLiteral("the connect script failed (no answer, busy or no dial tone)");
    failed.bytesReceived = 123'456'789;
    failed.bytesSent = 1'234;
    ASSERT_TRUE(store.add(failed));
    HistoryWindow w(store, ui);
    w.resize(1000, 640);
    w.show();
    w.tblConnections->setFocus();
    w.tblConnections->selectRow(1);
    test::processEvents();
    ASSERT_EQ(w.model()->rowCount(), 3);
    const QImage ours = w.tblConnections->viewport()->grab().toImage();
    QAbstractItemDelegate* own = w.tblConnections->itemDelegate();
    QStyledItemDelegate qts;
    w.tblConnections->setItemDelegate(&qts);
    const QImage theirs = w.tblConnections->viewport()->grab().toImage();
    w.tblConnections->setItemDelegate(own);
    ASSERT_EQ(ours.size(), theirs.size());
    int differ = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (ours.pixel(x, y) != theirs.pixel(x, y) && differ++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y() << " (cell "
                         << w.tblConnections->indexAt(first).row() << "," << w.tblConnections->indexAt(first).column()
                         << ")";
    if (differ) {
        ours.save(dir.filePath(QStringLiteral("ours.png")));
        theirs.save(dir.filePath(QStringLiteral("theirs.png")));
    }
}

// Opened at the size it comes up in, the window fits a 1024 x 768 screen with
// room for a frame, and its table shows every column side by side, a month
// long enough to scroll among them.
TEST_F(HistoryWindowTest, FitsASmallScreenWithEveryColumnInView)
{
    for (int day = 1; day <= 28; ++day)
        ASSERT_TRUE(store.add(made(qPrintable(QStringLiteral("2026-12-%1T08:00:00").arg(day, 2, 10, QLatin1Char('0'))),
                                   30, 3, 30)));
    QWidget owner;
    HistoryWindow* w = showHistoryWindow(store, ui, &owner);
    test::processEvents();
    EXPECT_LE(w->width(), 1024 - 2 * 8);
    EXPECT_LE(w->height(), 768 - 60);
    EXPECT_EQ(w->tblConnections->model()->rowCount(), 30);
    EXPECT_TRUE(w->tblConnections->verticalScrollBar()->isVisible()) << "a month that scrolls";
    EXPECT_EQ(w->tblConnections->horizontalScrollBar()->maximum(), 0) << "a column out of view";
    const QHeaderView* header = w->tblConnections->horizontalHeader();
    EXPECT_GE(header->sectionSize(HistoryTableModel::Sent), 60) << "the last column squeezed";
    w->close();
}

TEST_F(HistoryWindowTest, ExportsTheMonthOrEverythingAsTheCommandLineDoes)
{
    HistoryWindow w(store, ui);
    QString suggested;
    QString answer;
    w.setFileChooser([&](QWidget*, const QString& s) {
        suggested = s;
        return answer;
    });
    w.lstMonths->setCurrentRow(1);

    answer = dir.filePath(QStringLiteral("month.csv"));
    w.cmdExportMonth->click();
    waitForExport(w);
    EXPECT_EQ(suggested, QStringLiteral("history-2026-11.csv"));
    const QString month = readAll(answer);
    EXPECT_EQ(month, QString::fromUtf8(historyCsv(store.month(QStringLiteral("2026-11")))));
    EXPECT_TRUE(month.contains(QStringLiteral("\"Night, \"\"cheap\"\"\"")));
    EXPECT_EQ(month.count(QStringLiteral("\r\n")), 3);

    answer = dir.filePath(QStringLiteral("all.csv"));
    w.cmdExportAll->click();
    waitForExport(w);
    EXPECT_EQ(readAll(answer), QString::fromUtf8(historyCsv(store.all())));
    EXPECT_EQ(readAll(answer).count(QStringLiteral("\r\n")), 6);

    // Given up: nothing written, nothing said.
    answer.clear();
    w.cmdExportAll->click();
    waitForExport(w);
    EXPECT_TRUE(ui.boxes.isEmpty());

    answer = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
    w.cmdExportAll->click();
    waitForExport(w);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(QStringLiteral("The history could not be exported")));
}

// 50,000 rows are read and written off the event loop: a zero timer keeps
// ticking, months can be switched, the buttons wait, and the file is the
// whole history all the same.
TEST(HistoryWindowExport, ExportRunsOffTheEventLoop)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    ASSERT_TRUE(store.addBatch(manyRows(50000)));
    FakeUiHost ui;
    HistoryWindow w(store, ui);
    const QString out = dir.filePath(QStringLiteral("all.csv"));
    w.setFileChooser([&out](QWidget*, const QString&) { return out; });
    ASSERT_GT(w.lstMonths->count(), 2);

    QElapsedTimer export_, tick;
    qint64 longest = 0;
    int ticks = 0;
    bool disabledMeanwhile = true, saidSo = true;
    QString switchedTo;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed());
        tick.start();
        if (!w.isExporting())
            return;
        ++ticks;
        disabledMeanwhile = disabledMeanwhile && !w.cmdExportAll->isEnabled() && !w.cmdExportMonth->isEnabled();
        saidSo = saidSo && !w.lblExporting->isHidden();
        if (ticks == 3) {
            w.lstMonths->setCurrentRow(2);
            switchedTo = w.currentMonth();
        }
    });
    export_.start();
    tick.start();
    ticker.start();
    w.cmdExportAll->click();
    const bool ranOnItsOwn = w.isExporting();
    waitForExport(w);
    const qint64 took = export_.nsecsElapsed();
    ticker.stop();

    ASSERT_TRUE(ranOnItsOwn) << "the export ran on the window's thread";
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(QFile(out).size(), historyCsv(store.all()).size());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == historyCsv(store.all())) << "not the whole history";
    // The loop turned all along: no gap comes near the export's own time.
    EXPECT_GE(ticks, 20);
    EXPECT_LT(longest * 4, took) << "longest gap " << longest / 1000000 << " ms of " << took / 1000000 << " ms";
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(saidSo);
    EXPECT_EQ(switchedTo, w.lstMonths->item(2)->data(Qt::UserRole).toString()) << "the month did not follow";
    EXPECT_TRUE(w.cmdExportAll->isEnabled());
    EXPECT_TRUE(w.cmdExportMonth->isEnabled());
    EXPECT_TRUE(w.lblExporting->isHidden());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".korrin-export-*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

// Closing the window while its export runs asks first. Told to stop, the
// window goes and takes the export along; told to go on (or the box closed),
// both stay and the file is written whole. A window deleted outright (the
// program ends) stops its export. Never a half file, under its name or beside it.
TEST(HistoryWindowExport, ClosingMidExportAsksAndNeverLeavesAHalfFile)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    ASSERT_TRUE(store.addBatch(manyRows(50000)));
    const QByteArray whole = historyCsv(store.all());
    enum class Way { Stop, GoOn, Deleted };
    for (const Way way : {Way::Stop, Way::GoOn, Way::Deleted}) {
        SCOPED_TRACE(int(way));
        FakeUiHost ui;
        const QString out = dir.filePath(QStringLiteral("out-%1.csv").arg(int(way)));
        QPointer<HistoryWindow> w = new HistoryWindow(store, ui);
        w->setFileChooser([&out](QWidget*, const QString&) { return out; });
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        w->cmdExportAll->click();
        // No event has been handled since: the export counts as running
        // until the window hears that it ended, however quick the thread.
        ASSERT_TRUE(w->isExporting());
        if (way == Way::Deleted) {
            delete w.data();
        } else {
            if (way == Way::Stop)
                w->close();
            else
                QTest::keyClick(w, Qt::Key_Escape);
            ASSERT_EQ(ui.openQuestions(), 1);
            EXPECT_TRUE(ui.questions[0].text.contains(out)) << ui.questions[0].text.toStdString();
            EXPECT_EQ(ui.questions[0].buttons, QStringList({QStringLiteral("Stop"), QStringLiteral("Go on")}));
            // Asked once, however often the user tries meanwhile.
            w->close();
            EXPECT_EQ(ui.questions.size(), 1);
            ASSERT_FALSE(w.isNull());
            EXPECT_TRUE(w->isVisible());
            ui.answerQuestion(way == Way::Stop ? 0 : 1);
            if (way == Way::GoOn) {
                ASSERT_FALSE(w.isNull());
                EXPECT_TRUE(w->isVisible());
                waitForExport(*w);
                QFile f(out);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == whole);
                // Nothing left to stop: closes without a question.
                w->close();
                EXPECT_EQ(ui.questions.size(), 1);
            }
            QElapsedTimer t;
            t.start();
            while (w && t.elapsed() < 10000)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(w.isNull()) << "the window was not deleted";
        }
        QCoreApplication::processEvents();
        // Stopped, or finished just before it could be: never half.
        if (QFileInfo::exists(out)) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == whole);
        }
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".korrin-export-*")}, QDir::Files | QDir::Hidden),
                  QStringList());
        EXPECT_TRUE(ui.boxes.isEmpty());
    }
}

// A connection that ends while the window is open shows up in it: the month's
// row and totals, and a new month at the top. A window on the newest month
// follows to the newest; one the user moved to an older month stays there.
TEST_F(HistoryWindowTest, RowsAddedWhileOpenAreShown)
{
    struct Case {
        const char* what;
        int chosenRow;          // of 2026-12, 2026-11, 2026-10
        const char* added;      // start of the new connection
        const char* shown;      // the month shown afterwards
        int months;
        const char* connections;
        const char* cost;
        int rows;
    } cases[] = {
        {"the month shown", 0, "2026-12-20T10:00:00", "2026-12", 3, "Connections: 3", "Cost: 125.00 Pence", 3},
        {"a new month", 0, "2027-01-05T10:00:00", "2027-01", 4, "Connections: 1", "Cost: 25.00 Pence", 1},
        {"an older month chosen, a newer one grows", 1, "2026-12-20T10:00:00", "2026-11", 3, "Connections: 2",
         "Cost: 90.00 Pence", 2},
        {"the older month chosen grows", 2, "2026-10-20T10:00:00", "2026-10", 3, "Connections: 2",
         "Cost: 125.00 Pence", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        SqliteHistoryStore s(d.filePath(QStringLiteral("h.sqlite")));
        for (const HistoryRecord& r : store.all())
            ASSERT_TRUE(s.add(r));
        HistoryWindow w(s, ui);
        w.lstMonths->setCurrentRow(c.chosenRow);
        ASSERT_TRUE(s.add(made(c.added, 10, 2, 25)));
        test::processEvents();
        EXPECT_EQ(w.currentMonth(), QString::fromLatin1(c.shown));
        EXPECT_EQ(w.lstMonths->count(), c.months);
        ASSERT_GE(w.lstMonths->currentRow(), 0);
        EXPECT_EQ(w.lstMonths->currentItem()->data(Qt::UserRole).toString(), QString::fromLatin1(c.shown))
            << "the list and the month shown agree";
        EXPECT_EQ(w.lblConnections->text(), QString::fromLatin1(c.connections));
        EXPECT_EQ(w.lblCost->text(), QString::fromLatin1(c.cost));
        EXPECT_EQ(w.model()->rowCount(), c.rows);
    }
}

// The figures for people: two decimals for money always, thousands
// separators in the user's locale, and in the C locale too.
TEST(HistoryWindowText, FiguresHaveTwoDecimalsAndThousandsSeparators)
{
    const QLocale before;
    const struct {
        QLocale locale;
        double amount;
        const char* currency;
        const char* money;
        qint64 count;
        const char* countShown;
    } cases[] = {
        {QLocale::c(), 25, "Pence", "25.00 Pence", 396, "396"},
        {QLocale::c(), 12.5, "", "12.50", 12345, "12,345"},
        {QLocale::c(), 1234567.891, "Pence", "1,234,567.89 Pence", 1234567, "1,234,567"},
        {QLocale::c(), -0.001, "Pence", "0.00 Pence", 0, "0"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), 87.5, "Pence", "87.50 Pence", 1000, "1,000"},
        {QLocale(QLocale::German, QLocale::Germany), 1234.5, "Euro", "1.234,50 Euro", 1000, "1.000"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(moneyText(c.amount, QString::fromUtf8(c.currency)), QString::fromUtf8(c.money))
            << c.locale.name().toStdString();
        EXPECT_EQ(countText(c.count), QString::fromUtf8(c.countShown)) << c.locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

// What the month's labels say when currencies mix, costs are missing and
// dials failed.
TEST(HistoryWindowText, MonthLabelsSayWhatTheFiguresLeaveOut)
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    auto totals = [](int connections, int failed, QMap<QString, double> cost, int withoutCost) {
        MonthTotals t;
        t.connections = connections;
        t.failedDials = failed;
        t.cost = std::move(cost);
        t.withoutCost = withoutCost;
        return t;
    };
    const struct {
        MonthTotals t;
        const char* connections;
        const char* cost;
    } cases[] = {
        {totals(0, 0, {}, 0), "Connections: 0", "Cost: none"},
        {totals(2, 0, {{"Pounds", 12.5}}, 0), "Connections: 2", "Cost: 12.50 Pounds"},
        {totals(396, 20, {{"Pence", 87.5}, {"Pounds", 0.25}}, 0), "Connections: 396 (20 failed dials not counted)",
         "Cost: 87.50 Pence, 0.25 Pounds"},
        {totals(1, 1, {{"Pence", 0}}, 0), "Connections: 1 (1 failed dial not counted)", "Cost: 0.00 Pence"},
        {totals(33, 0, {{"Pounds", 12.5}}, 3), "Connections: 33", "Cost: 12.50 Pounds (3 connections without a cost)"},
        {totals(1, 0, {}, 1), "Connections: 1", "Cost: not known (1 connection without a cost)"},
        {totals(1500, 1200, {{"", 4000}}, 0), "Connections: 1,500 (1,200 failed dials not counted)", "Cost: 4,000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectionsText(c.t), QString::fromUtf8(c.connections));
        EXPECT_EQ(costText(c.t), QString::fromUtf8(c.cost));
    }
    QLocale::setDefault(before);
}

// A month of mixed rows: two currencies, log records without a cost, a
// failed dial. The labels and the chart keep the currencies apart.
TEST(HistoryWindowMixed, CurrenciesStayApartAndGapsAreSaid)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    FakeUiHost ui;
    HistoryRecord pounds = made("2026-12-03T10:00:00", 10, 1, 0.25);
    pounds.currency = QStringLiteral("Pounds");
    HistoryRecord failed = made("2026-12-04T10:00:00", 1, 0, 0);
    failed.outcome = QStringLiteral("failed");
    failed.reason = QStringLiteral("the connect script failed (no answer, busy or no dial tone)");
    // As the log's records come in: an end, units, nothing else.
    HistoryRecord logged;
    logged.end = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::OffsetFromUTC, 3600);
    logged.units = 3;
    logged.imported = true;
    for (const HistoryRecord& r : {made("2026-12-02T10:00:00", 10, 5, 87.5), pounds, failed, logged})
        ASSERT_TRUE(store.add(r));

    HistoryWindow w(store, ui);
    ASSERT_EQ(w.model()->rowCount(), 4) << "the failed dial and the log's record are listed";
    EXPECT_EQ(w.lblConnections->text(), QStringLiteral("Connections: 3 (1 failed dial not counted)"));
    EXPECT_EQ(w.lblCost->text(), QStringLiteral("Cost: 87.50 Pence, 0.25 Pounds (1 connection without a cost)"));
    EXPECT_FALSE(w.lblCost->toolTip().isEmpty());
    EXPECT_FALSE(w.lblConnections->toolTip().isEmpty());

    // One set of bars per currency, named in a legend; no unit on the axis.
    const QList<DayChart::Bars>& sets = w.chtDays->sets();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].name, QStringLiteral("Pence"));
    EXPECT_EQ(sets[0].values.at(1), 87.5);
    EXPECT_EQ(sets[0].values.at(2), 0);
    EXPECT_EQ(sets[1].name, QStringLiteral("Pounds"));
    EXPECT_EQ(sets[1].values.at(2), 0.25);
    EXPECT_EQ(sets[1].values.at(1), 0);
    EXPECT_TRUE(w.chtDays->legendShown());
    EXPECT_EQ(w.chtDays->valueTitle(), QStringLiteral("Cost"));

    // The table's money has two decimals; a long outcome can be read whole.
    auto row = [&](const char* start) {
        for (int i = 0; i < w.model()->rowCount(); ++i)
            if (w.model()->index(i, HistoryTableModel::Start).data().toString() == QLatin1String(start))
                return i;
        return -1;
    };
    const int failedRow = row("2026-12-04 10:00:00");
    ASSERT_GE(failedRow, 0);
    EXPECT_EQ(w.model()->index(row("2026-12-02 10:00:00"), HistoryTableModel::Cost).data().toString(),
              QStringLiteral("87.50"));
    EXPECT_EQ(w.model()->index(failedRow, HistoryTableModel::Cost).data().toString(), QStringLiteral("0.00"));
    EXPECT_EQ(w.model()->index(failedRow, HistoryTableModel::Outcome).data(Qt::ToolTipRole).toString(),
              QStringLiteral("failed: the connect script failed (no answer, busy or no dial tone)"));
}

// The chart shows the data per day when chosen: bytes received plus sent in
// a unit that suits the month, and keeps the choice from month to month.
TEST_F(HistoryWindowTest, ChartShowsDataPerDayWhenChosen)
{
    HistoryRecord big = made("2026-12-17T08:00:00", 30, 3, 30);
    big.bytesReceived = 1'200'000'000;
    big.bytesSent = 300'000'000;
    HistoryRecord small = made("2026-12-18T08:00:00", 30, 3, 30);
    small.bytesReceived = 250'000'000;
    HistoryRecord october = made("2026-10-20T08:00:00", 30, 3, 30);
    october.bytesReceived = 40'000'000;
    october.bytesSent = 2'000'000;
    for (const HistoryRecord& r : {big, small, october})
        ASSERT_TRUE(store.add(r));
    HistoryWindow w(store, ui);
    ASSERT_EQ(w.cboChart->currentText(), QStringLiteral("Cost per day"));
    auto bars = [&w] { return w.chtDays->sets().value(0).values; };
    EXPECT_EQ(bars().value(16), 30);

    w.cboChart->setCurrentIndex(w.cboChart->findText(QStringLiteral("Data per day")));
    const struct {
        int row;
        const char* axis;
        QList<std::pair<int, double>> bars; // day, figure in the axis' unit
        int days;
    } cases[] = {
        {0, "Data (GB)", {{17, 1.5}, {18, 0.25}}, 31},
        {1, "Data (MB)", {}, 30},
        {2, "Data (MB)", {{20, 42}}, 31},
    };
    for (const auto& c : cases) {
        w.lstMonths->setCurrentRow(c.row);
        SCOPED_TRACE(w.currentMonth().toStdString());
        EXPECT_EQ(w.chtDays->valueTitle(), QString::fromLatin1(c.axis));
        EXPECT_TRUE(w.chtDays->title().startsWith(QStringLiteral("Data per day, ")));
        ASSERT_EQ(w.chtDays->sets().size(), 1);
        ASSERT_EQ(bars().size(), c.days);
        QList<double> expected(c.days, 0.0);
        for (auto [day, v] : c.bars)
            expected[day - 1] = v;
        for (int i = 0; i < c.days; ++i)
            EXPECT_DOUBLE_EQ(bars()[i], expected[i]) << "day " << i + 1;
    }
    // Back to the cost: the same month, its cost again.
    w.cboChart->setCurrentIndex(0);
    EXPECT_EQ(w.chtDays->valueTitle(), QStringLiteral("Cost (Pence)"));
    EXPECT_EQ(bars().value(19), 30);
}

// An empty history, then its first connection while the window is open.
TEST(HistoryWindowEmpty, EmptyHistoryShowsZeroesUntilTheFirstConnection)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    FakeUiHost ui;
    HistoryWindow w(store, ui);
    EXPECT_EQ(w.lstMonths->count(), 0);
    EXPECT_EQ(w.lblConnections->text(), QStringLiteral("Connections: 0"));
    EXPECT_EQ(w.lblCost->text(), QStringLiteral("Cost: none"));
    EXPECT_EQ(w.model()->rowCount(), 0);
    ASSERT_EQ(w.chtDays->sets().size(), 1);
    EXPECT_GE(w.chtDays->sets()[0].values.size(), 28);
    EXPECT_EQ(w.chtDays->title(), QStringLiteral("No connections yet"));
    EXPECT_FALSE(w.chtDays->valueLabelsShown()) << "a scale of 0 to 1 for nothing";
    EXPECT_EQ(w.chtDays->valueMax(), 1);

    ASSERT_TRUE(store.add(made("2026-12-16T12:00:00", 9, 3, 30)));
    test::processEvents();
    EXPECT_EQ(w.lstMonths->count(), 1);
    EXPECT_EQ(w.lstMonths->currentRow(), 0);
    EXPECT_EQ(w.currentMonth(), QStringLiteral("2026-12"));
    EXPECT_EQ(w.lblConnections->text(), QStringLiteral("Connections: 1"));
    EXPECT_EQ(w.model()->rowCount(), 1);
    EXPECT_EQ(w.chtDays->sets().value(0).values.value(15), 30);
    EXPECT_EQ(w.chtDays->title(), QStringLiteral("Cost per day, December 2026"));
    EXPECT_TRUE(w.chtDays->valueLabelsShown());
    EXPECT_EQ(w.chtDays->valueTitle(), QStringLiteral("Cost (Pence)"));
}

} // namespace
} // namespace korrin

namespace korrin {
namespace {

// A store that found its file damaged while the window read it.
struct DamagedOnRead : HistoryStore {
    QString notice = QStringLiteral("The connection history was damaged; kept as X.");
    bool add(const HistoryRecord&) override { return false; }
    QStringList months() override { return {QStringLiteral("2026-12"), QStringLiteral("2026-11")}; }
    QList<HistoryRecord> month(const QString&) override { return {}; }
    QList<HistoryRecord> all() override { return {}; }
    bool importLog(const QList<LogRecord>&) override { return false; }
    qint64 saveRunning(const HistoryRecord&, qint64) override { return 0; }
    bool finishRunning(qint64, const HistoryRecord&) override { return false; }
    int closeInterrupted() override { return 0; }
    QList<HistoryRecord> leftLines() override { return {}; }
    bool settleLeftLine(qint64, const QString&) override { return false; }
    qint64 bytesBetween(const QDateTime&, const QDateTime&, qint64) override { return 0; }
    QString takeNotice() override { return std::exchange(notice, QString()); }
};

TEST(HistoryWindowNotice, DamageFoundWhileReadingIsToldOnceAfterTheStep)
{
    DamagedOnRead store;
    FakeUiHost ui;
    HistoryWindow w(store, ui);
    EXPECT_TRUE(ui.boxes.isEmpty()) << "a box inside the window's own construction";
    test::processEvents();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("The connection history was damaged; kept as X."));
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Error"));
    w.lstMonths->setCurrentRow(1);
    test::processEvents();
    EXPECT_EQ(ui.boxes.size(), 1);
}

} // namespace
} // namespace korrin
