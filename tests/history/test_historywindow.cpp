// The history window on a real file: months, totals, the chart's bars, the
// sortable table and the export.
#include <QBarSet>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fakes/fakeuihost.h"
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
        {0, "Connections: 2", "Time online: 00:29:00", "Units: 10", "Cost: 100 Pence", 2, {{1, 70}, {16, 30}}, 31},
        {1, "Connections: 2", "Time online: 01:15:00", "Units: 9", "Cost: 90 Pence", 2, {{2, 90}}, 30},
        {2, "Connections: 1", "Time online: 00:30:00", "Units: 10", "Cost: 100 Pence", 1, {{3, 100}}, 31},
    };
    for (const Expect& e : cases) {
        w.lstMonths->setCurrentRow(e.row);
        SCOPED_TRACE(w.currentMonth().toStdString());
        EXPECT_EQ(w.lblConnections->text(), QString::fromLatin1(e.connections));
        EXPECT_EQ(w.lblOnline->text(), QString::fromLatin1(e.online));
        EXPECT_EQ(w.lblUnits->text(), QString::fromLatin1(e.units));
        EXPECT_EQ(w.lblCost->text(), QString::fromLatin1(e.cost));
        EXPECT_EQ(w.model()->rowCount(), e.rows);
        ASSERT_EQ(w.dayBars()->count(), e.days);
        QList<double> expected(e.days, 0.0);
        for (auto [day, cost] : e.bars)
            expected[day - 1] = cost;
        for (int i = 0; i < e.days; ++i)
            EXPECT_EQ(w.dayBars()->at(i), expected[i]) << "day " << i + 1;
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
    EXPECT_EQ(cell(0, HistoryTableModel::Cost), QStringLiteral("120"));
    EXPECT_EQ(cell(1, HistoryTableModel::Cost), QStringLiteral("70"));
    EXPECT_EQ(cell(2, HistoryTableModel::Cost), QStringLiteral("30"));
    w.tblConnections->sortByColumn(HistoryTableModel::Duration, Qt::AscendingOrder);
    EXPECT_EQ(cell(0, HistoryTableModel::Duration), QStringLiteral("00:09:00"));
    EXPECT_EQ(cell(2, HistoryTableModel::Duration), QStringLiteral("02:00:00"));
    // The order chosen holds when another month is shown.
    w.lstMonths->setCurrentRow(1);
    EXPECT_EQ(cell(0, HistoryTableModel::Duration), QStringLiteral("00:15:00"));
    EXPECT_EQ(cell(0, HistoryTableModel::End), QStringLiteral("2026-11-02 09:15:00"));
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
    EXPECT_EQ(suggested, QStringLiteral("history-2026-11.csv"));
    const QString month = readAll(answer);
    EXPECT_EQ(month, QString::fromUtf8(historyCsv(store.month(QStringLiteral("2026-11")))));
    EXPECT_TRUE(month.contains(QStringLiteral("\"Night, \"\"cheap\"\"\"")));
    EXPECT_EQ(month.count(QStringLiteral("\r\n")), 3);

    answer = dir.filePath(QStringLiteral("all.csv"));
    w.cmdExportAll->click();
    EXPECT_EQ(readAll(answer), QString::fromUtf8(historyCsv(store.all())));
    EXPECT_EQ(readAll(answer).count(QStringLiteral("\r\n")), 6);

    // Given up: nothing written, nothing said.
    answer.clear();
    w.cmdExportAll->click();
    EXPECT_TRUE(ui.boxes.isEmpty());

    answer = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
    w.cmdExportAll->click();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(QStringLiteral("The history could not be exported")));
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
        {"the month shown", 0, "2026-12-20T10:00:00", "2026-12", 3, "Connections: 3", "Cost: 125 Pence", 3},
        {"a new month", 0, "2027-01-05T10:00:00", "2027-01", 4, "Connections: 1", "Cost: 25 Pence", 1},
        {"an older month chosen, a newer one grows", 1, "2026-12-20T10:00:00", "2026-11", 3, "Connections: 2",
         "Cost: 90 Pence", 2},
        {"the older month chosen grows", 2, "2026-10-20T10:00:00", "2026-10", 3, "Connections: 2",
         "Cost: 125 Pence", 2},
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

// An empty history, then its first connection while the window is open.
TEST(HistoryWindowEmpty, EmptyHistoryShowsZeroesUntilTheFirstConnection)
{
    QTemporaryDir dir;
    SqliteHistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
    FakeUiHost ui;
    HistoryWindow w(store, ui);
    EXPECT_EQ(w.lstMonths->count(), 0);
    EXPECT_EQ(w.lblConnections->text(), QStringLiteral("Connections: 0"));
    EXPECT_EQ(w.lblCost->text(), QStringLiteral("Cost: 0"));
    EXPECT_EQ(w.model()->rowCount(), 0);
    EXPECT_GE(w.dayBars()->count(), 28);

    ASSERT_TRUE(store.add(made("2026-12-16T12:00:00", 9, 3, 30)));
    test::processEvents();
    EXPECT_EQ(w.lstMonths->count(), 1);
    EXPECT_EQ(w.lstMonths->currentRow(), 0);
    EXPECT_EQ(w.currentMonth(), QStringLiteral("2026-12"));
    EXPECT_EQ(w.lblConnections->text(), QStringLiteral("Connections: 1"));
    EXPECT_EQ(w.model()->rowCount(), 1);
    EXPECT_EQ(w.dayBars()->at(15), 30);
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
