// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history as the program feeds it: a row at every disconnection, the
// log taken in once, a broken file told about once, and the way in from the
// log viewer.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "fixture.h"
#include "history/historywindow.h"
#include "history/sqlitehistorystore.h"
#include "log/frmlogging.h"
#include "status/frmmenus.h"

namespace korrin::test {
namespace {

// Settings section names used with put below.
const QString C = QStringLiteral("Connection");
const QString Ch = QStringLiteral("Charges");

// The history file lives in a temporary folder that lasts the whole test, so a test can restart
// the program on the same file.
struct HistoryHook : ProgramFixture {
    QTemporaryDir dir;
    std::unique_ptr<SqliteHistoryStore> store;
    QString path() const { return dir.filePath(QStringLiteral("kandrel/history.sqlite")); }

    // A store is made only if the test has not already put one in place, so a test can hand over a
    // damaged or reopened store. The history is attached before start(), since the log is taken in
    // during start.
    void startWithHistory()
    {
        if (!store)
            store = std::make_unique<SqliteHistoryStore>(path());
        program = std::make_unique<Program>(t->platform);
        program->setHistory(store.get());
        program->start();
        f = &program->form1();
        processEvents();
    }
    // The base teardown runs first and the store goes afterwards, since setHistory was handed only
    // a raw pointer to it.
    void TearDown() override
    {
        ProgramFixture::TearDown();
        store.reset();
    }
    QDateTime wall(int h, int m, int s) const { return QDateTime(t->clock.today(), QTime(h, m, s)); }
};

TEST_F(HistoryHook, EachWayOfEndingWritesOneRowOfWhatWasInForce)
{
    // Each case ends one connection its own way, and secondsUsed -1 means it runs to its planned
    // end. unitMinutes is the unit length the row must record: 3 for standard, 15 for reduced,
    // which RedOn puts in force at 19:00.
    struct Case {
        const char* what;
        QTime connectAt;
        int units;
        int secondsUsed;   // -1: ends by itself
        bool byPhone;
        const char* tariff;
        double unitMinutes;
    } cases[] = {
        {"by hand, standard rate", QTime(12, 0), 5, 580, false, "standard", 3},
        {"by hand, reduced rate, by phone", QTime(19, 0), 2, 60, true, "reduced", 15},
        {"by itself at its end", QTime(12, 0), 1, -1, false, "standard", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // The store is closed and its file removed so that each case finds exactly one row.
        store.reset();
        QFile::remove(path());
        t->put(Ch, QStringLiteral("RedOn"), QStringLiteral("1"));
        t->put(Ch, QStringLiteral("StdCharge"), QStringLiteral("12.5"));
        t->put(Ch, QStringLiteral("Currency"), QStringLiteral("Pence"));
        t->put(C, QStringLiteral("warntim"), QStringLiteral("-"));
        if (c.byPhone) {
            t->put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
            // When dialling by number, the row keeps only the last four digits, as "…0123".
            t->put(C, QStringLiteral("phon"), QStringLiteral("+44 20 7946 0123"));
        }
        t->clock.set(t->clock.today(), c.connectAt);
        startWithHistory();
        const QDateTime start = t->clock.now();
        f->sldTime->setValue(c.units);
        f->startconnect();
        ASSERT_TRUE(f->connected());
        // The line is reported up, so the row's outcome is "up".
        t->dialer.play(LinkStatus{LinkState::Up, QStringLiteral("MyConnection"), {}, QStringLiteral("ppp0"), {}, -1});
        if (c.secondsUsed >= 0) {
            tick(c.secondsUsed);
            f->bttnDisc->click();
        } else {
            // 1 unit × 180 seconds reaches the planned end; the program ends by itself 20 seconds
            // earlier, at 160 seconds.
            tick(c.units * 180);
        }
        ASSERT_FALSE(f->connected());

        const QList<HistoryRecord> rows = store->all();
        ASSERT_EQ(rows.size(), 1);
        const HistoryRecord& r = rows[0];
        EXPECT_EQ(r.start, start);
        // By itself it ends 20 seconds before the planned end.
        const qint64 used = c.secondsUsed >= 0 ? c.secondsUsed : qint64(c.units * c.unitMinutes * 60) - 20;
        EXPECT_EQ(r.end, start.addSecs(used));
        // The planned end is units × unit minutes: 5 × 3 min = 900 s, or 2 × 15 min = 1800 s by
        // phone.
        EXPECT_EQ(r.plannedEnd, start.addSecs(qint64(c.units * c.unitMinutes * 60)));
        EXPECT_EQ(r.units, c.units);
        EXPECT_EQ(r.unitMinutes, c.unitMinutes);
        EXPECT_EQ(r.tariff, QString::fromLatin1(c.tariff));
        EXPECT_EQ(r.chargePerUnit, 12.5);
        // Cost is units × StdCharge, the reduced case included: 2 × 12.5 = 25.
        EXPECT_EQ(r.cost, c.units * 12.5);
        EXPECT_EQ(r.currency, QStringLiteral("Pence"));
        EXPECT_EQ(r.dialer, QStringLiteral("recorder"));
        EXPECT_EQ(r.entry, c.byPhone ? QStringLiteral("…0123") : QStringLiteral("MyConnection"));
        EXPECT_EQ(r.outcome, QStringLiteral("up"));
        // No byte counters were played, so the row has none.
        EXPECT_FALSE(r.bytesReceived.has_value());
        EXPECT_FALSE(r.imported);
        EXPECT_TRUE(t->ui.boxes.isEmpty());
    }
}

// recordConnection is called directly while a connection runs, and its row must carry the facts
// exactly as given.
TEST_F(HistoryHook, LinkFactsArePassedThrough)
{
    startWithHistory();
    f->sldTime->setValue(3);
    f->startconnect();
    tick(20);
    LinkFacts failed;
    failed.outcome = QStringLiteral("failed");
    failed.reason = QStringLiteral("No carrier");
    failed.dialer = QStringLiteral("networkmanager");
    failed.bytesReceived = 10;
    failed.bytesSent = 20;
    // An invalid start with zero units yields a row whose start equals its end, with no planned
    // end and zero cost.
    program->recordConnection(QDateTime(), 0, 0, failed);
    const QList<HistoryRecord> rows = store->all();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("failed"));
    EXPECT_EQ(rows[0].reason, QStringLiteral("No carrier"));
    EXPECT_EQ(rows[0].dialer, QStringLiteral("networkmanager"));
    EXPECT_EQ(rows[0].units, 0);
    EXPECT_EQ(rows[0].cost, 0.0);
    EXPECT_EQ(rows[0].bytesReceived, 10);
    EXPECT_EQ(rows[0].bytesSent, 20);
    EXPECT_EQ(rows[0].start, rows[0].end);
    EXPECT_FALSE(rows[0].plannedEnd.isValid());
}

// What the dialer said of the line reaches the row: the outcome, its reason,
// which dialer it was and the byte counters read before the hang-up.
TEST_F(HistoryHook, TheLineAsTheDialerReportedItReachesTheRow)
{
    const QString kEntry = QStringLiteral("MyConnection");
    // up: the line is still up at the hang-up. dropped: it went down while connected and was then
    // ended by hand. failed: the dial ended before the line was ever up.
    struct Case {
        const char* what;
        bool up;
        bool down;           // the line drops after it was up
        bool failsBeforeUp;  // the dial ends before the line came up
        const char* outcome;
        const char* reason;
        int units;
        bool bytes;
    } cases[] = {
        {"up until the hang-up", true, false, false, "up", "", 2, true},
        {"dropped, then disconnected by hand", true, true, false, "dropped", "the modem hung up", 2, false},
        {"failed before the line came up", false, false, true, "failed", "the connect script failed", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        store.reset();
        QFile::remove(path());
        startWithHistory();
        f->sldTime->setValue(2);
        f->startconnect();
        t->dialer.play(LinkStatus{LinkState::Dialling, kEntry, {}, {}, {}, -1});
        tick(5);
        if (c.up) {
            // Counters are set before the line comes up. The first field lands in bytesSent (300)
            // and the second in bytesReceived (4000).
            t->dialer.playedCounters = LinkCounters{300, 4000};
            t->dialer.play(LinkStatus{LinkState::Up, kEntry, {}, QStringLiteral("ppp0"), {}, -1});
            tick(30);
        }
        if (c.down) {
            // The counters are cleared before the drop, so there is nothing to read at the hang-up
            // and the row has no byte counts.
            t->dialer.playedCounters = LinkCounters{};
            t->dialer.play(LinkStatus{LinkState::Down, kEntry, QString::fromLatin1(c.reason), {}, {}, 16});
            tick(5);
        }
        if (c.failsBeforeUp)
            t->dialer.play(LinkStatus{LinkState::Failed, kEntry, QString::fromLatin1(c.reason), {}, {}, 8});
        else
            f->bttnDisc->click();
        processEvents();
        ASSERT_FALSE(f->connected());

        const QList<HistoryRecord> rows = store->all();
        ASSERT_EQ(rows.size(), 1);
        const HistoryRecord& r = rows[0];
        EXPECT_EQ(r.outcome, QString::fromLatin1(c.outcome));
        EXPECT_EQ(r.reason, QString::fromLatin1(c.reason));
        EXPECT_EQ(r.dialer, QStringLiteral("recorder"));
        EXPECT_EQ(r.units, c.units);
        if (c.units == 0) {
            EXPECT_EQ(r.cost, 0.0);
        }
        EXPECT_EQ(r.bytesReceived.has_value(), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(*r.bytesReceived, 4000);
            EXPECT_EQ(*r.bytesSent, 300);
        }
        // A failed dial books nothing into the day either.
        EXPECT_EQ(leadingNumber(total()), c.units);
    }
}

TEST_F(HistoryHook, LogIsTakenInAtTheFirstStartOnly)
{
    ConnectionLog log(t->store);
    // Two log entries exist before the first start with a history.
    log.writelog(2, QStringLiteral("09:00:00"), QStringLiteral("12-14-2026"));
    log.writelog(4, QStringLiteral("10:00:00"), QStringLiteral("12-15-2026"));
    startWithHistory();
    // The first start turns each log entry into an imported row.
    ASSERT_EQ(store->all().size(), 2);
    // A connection, then the program starts again on the same file.
    f->startconnect();
    f->bttnDisc->click();
    // The program and store are closed and the same file is opened again. The log is not taken in
    // a second time, so only the new connection adds a row.
    program.reset();
    processEvents();
    store = std::make_unique<SqliteHistoryStore>(path());
    startWithHistory();
    const QList<HistoryRecord> rows = store->all();
    ASSERT_EQ(rows.size(), 3);
    // Rows come back oldest first: the two imported entries, then the connection.
    EXPECT_TRUE(rows[0].imported);
    EXPECT_EQ(rows[0].units, 2);
    EXPECT_TRUE(rows[1].imported);
    EXPECT_FALSE(rows[2].imported);
}

// A damaged file is told about once; the day's total and the log go on.
TEST_F(HistoryHook, BrokenHistoryIsToldOnceAndTheDayGoesOn)
{
    struct Case {
        const char* what;
        // Blocked: a plain file takes the name the folder needs, so the folder cannot be made.
        // Damaged: the database file holds 5000 '#' bytes.
        bool blocked; // the folder cannot be made at all
    } cases[] = {{"damaged file", false}, {"no folder possible", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        store.reset();
        QTemporaryDir d;
        const QString p = d.filePath(QStringLiteral("kandrel/history.sqlite"));
        if (c.blocked) {
            QFile block(d.filePath(QStringLiteral("kandrel")));
            ASSERT_TRUE(block.open(QIODevice::WriteOnly));
        } else {
            QDir().mkpath(d.filePath(QStringLiteral("kandrel")));
            QFile bad(p);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write(QByteArray(5000, '#'));
        }
        store = std::make_unique<SqliteHistoryStore>(p);
        startWithHistory();
        // The broken history is reported once, at start, as a warning.
        ASSERT_EQ(t->ui.boxes.size(), 1);
        EXPECT_EQ(t->ui.boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(t->ui.boxes[0].icon, BoxIcon::Warning);
        // Two connections of 2 units each are made; the day's total reaches 4 and the log gains
        // two entries, while no further box appears.
        for (int i = 0; i < 2; ++i) {
            f->sldTime->setValue(2);
            f->startconnect();
            tick(10);
            f->bttnDisc->click();
            processEvents();
        }
        EXPECT_EQ(t->ui.boxes.size(), 1) << "told more than once";
        EXPECT_EQ(total(), QStringLiteral(" 4"));
        EXPECT_EQ(program->log.readlog().size(), 2);
        // With no folder nothing is stored; with the damaged file both rows are found.
        EXPECT_EQ(store->all().size(), c.blocked ? 0 : 2);
        // Store and program are closed before d leaves scope and removes its folder.
        store.reset();
        program.reset();
        processEvents();
    }
}

TEST_F(HistoryHook, LogViewersContextMenuOpensTheHistoryAndLeavesTheViewerAsItWas)
{
    startWithHistory();
    f->startconnect();
    f->bttnDisc->click();
    f->Command4->click();
    frmLogging* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<frmLogging*>(w); v && v->isVisible())
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    // Size, columns and rows are noted so the test can check that the history leaves the viewer as
    // it was.
    const QSize size = viewer->size();
    EXPECT_EQ(viewer->lstLogView->columnCount(), 3);
    EXPECT_EQ(viewer->lstLogView->topLevelItemCount(), 1);
    // With a history attached, the viewer's context menu offers History....
    ASSERT_TRUE(viewer->mnuHistory->isEnabled());
    EXPECT_EQ(viewer->mnuHistory->text(), QStringLiteral("History..."));
    EXPECT_EQ(viewer->contextMenuPolicy(), Qt::CustomContextMenu);

    viewer->mnuHistory->trigger();
    HistoryWindow* history = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<HistoryWindow*>(w); h && h->isVisible())
            history = h;
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->isModal());
    // The viewer is modal; the history opened from it answers clicks all the same.
    ASSERT_TRUE(viewer->isModal());
    int chosen = 0;
    // The chooser only counts calls and returns an empty name, so nothing is chosen to write.
    history->setFileChooser([&](QWidget*, const QString&) {
        ++chosen;
        return QString();
    });
    // A click on Export All must reach the chooser even though the viewer is modal.
    QTest::mouseClick(history->cmdExportAll, Qt::LeftButton);
    EXPECT_EQ(chosen, 1) << "the history is blocked by the modal viewer";
    EXPECT_EQ(history->model()->rowCount(), 1);
    EXPECT_EQ(viewer->size(), size);
    EXPECT_EQ(viewer->lstLogView->columnCount(), 3);
    EXPECT_EQ(viewer->lstLogView->topLevelItemCount(), 1);
    history->close();
    // The viewer is closed by its own button so that no modal window is left behind.
    viewer->Command1->click();
    processEvents();
}

// The history window left open while connected shows the connection once it ends.
TEST_F(HistoryHook, OpenHistoryWindowShowsTheConnectionThatJustEnded)
{
    startWithHistory();
    // Opened before any connection, the window starts empty.
    program->openHistory(f);
    HistoryWindow* history = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<HistoryWindow*>(w); h && h->isVisible())
            history = h;
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->model()->rowCount(), 0);
    f->sldTime->setValue(2);
    f->startconnect();
    t->dialer.play(LinkStatus{LinkState::Up, QStringLiteral("MyConnection"), {}, QStringLiteral("ppp0"), {}, -1});
    tick(30);
    f->bttnDisc->click();
    processEvents();
    ASSERT_EQ(store->all().size(), 1);
    // The open window picks up the new row and its totals without being reopened: one connection
    // of 2 units.
    EXPECT_EQ(history->model()->rowCount(), 1);
    EXPECT_EQ(history->lblConnections->text(), QStringLiteral("Connections: 1"));
    EXPECT_EQ(history->lblUnits->text(), QStringLiteral("Units: 2"));
    history->close();
    processEvents();
}

// From the strip's menu during a connection: one window, not modal, and the
// strip's menu still answers while it is open.
TEST_F(HistoryHook, StripMenuOpensOneHistoryWindowThatLeavesTheStripFree)
{
    startWithHistory();
    f->startconnect();
    tick(5);
    frmMenus& menus = program->menus();
    menus.run(menus.mnuHistory);
    // The history is asked for twice; the second request must not open another window.
    menus.run(menus.mnuHistory);
    processEvents();
    QList<HistoryWindow*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<HistoryWindow*>(w); h && h->isVisible())
            open << h;
    ASSERT_EQ(open.size(), 1) << "asked twice, one window";
    HistoryWindow* history = open.first();
    EXPECT_FALSE(history->isModal());
    // No modal widget is active while the history window is open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A click on the strip's picture still opens its menu; Disconnect runs.
    frmStatus& strip = program->status();
    // The popup answers with Disconnect, so the click on the strip's picture ends the connection.
    t->ui.popupChoice = menus.mnuDisc;
    QTest::mouseClick(strip.Image1, Qt::LeftButton, {}, QPoint(5, 5));
    // Waits up to five seconds for the one popup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t->ui.popups == 1; }, 5000)) << "the strip is blocked";
    EXPECT_FALSE(f->connected());
    processEvents();
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->model()->rowCount(), 1);
    history->close();
    processEvents();
}

TEST_F(HistoryHook, WithoutAHistoryTheMenuSaysSo)
{
    // start() here attaches no history, so opening it only shows a message box.
    start();
    program->openHistory(f);
    ASSERT_EQ(t->ui.boxes.size(), 1);
    EXPECT_EQ(t->ui.boxes[0].text, QStringLiteral("The connection history is not available."));
}

// The line is let go before the history is written, and a history another
// program holds locked (the sqlite3 tool here) holds up neither the hang-up
// nor the window; the row lands once the lock is gone.
TEST_F(HistoryHook, TheLineIsLetGoBeforeTheHistoryIsWrittenAndALockDelaysNeither)
{
    // The hang-up call as the dialer records it.
    const QString hangUp = QStringLiteral("call %1").arg(dial::HangUp);
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "history locked" : "history free");
        fresh();
        store.reset();
        QFile::remove(path());
        t->put(C, QStringLiteral("warntim"), QStringLiteral("-"));
        startWithHistory();
        int written = 0, writtenBeforeHangUp = 0;
        // For each row added, notes whether the hang-up call had already been recorded at that
        // moment.
        QObject::connect(store.get(), &HistoryStore::rowsAdded, store.get(), [&] {
            ++written;
            writtenBeforeHangUp += !t->dialer.calls.contains(hangUp);
        });
        f->sldTime->setValue(3);
        f->startconnect();
        t->dialer.play(LinkStatus{LinkState::Up, QStringLiteral("MyConnection"), {}, QStringLiteral("ppp0"), {}, -1});
        tick(30);
        QProcess lock;
        if (locked) {
            // The sqlite3 tool must be found on the search path.
            const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
            ASSERT_FALSE(tool.isEmpty()) << "the sqlite3 tool is needed";
            lock.start(tool, {path()});
            ASSERT_TRUE(lock.waitForStarted(5000));
            // BEGIN IMMEDIATE takes the write lock and the INSERT keeps the transaction open;
            // ".print locked" tells the loop below that the lock is held.
            lock.write("BEGIN IMMEDIATE;\nINSERT INTO meta (key, value) VALUES ('locker', 'x');\n.print locked\n");
            QByteArray out;
            // Reads output until "locked" appears or five seconds pass without any.
            while (!out.contains("locked") && lock.waitForReadyRead(5000))
                out += lock.readAllStandardOutput();
            ASSERT_TRUE(out.contains("locked"));
        }
        // Rows saved while the connection ran are not the ended record.
        t->dialer.calls.clear();
        written = writtenBeforeHangUp = 0;
        QElapsedTimer took;
        took.start();
        f->bttnDisc->click();
        // The disconnection must return within 300 ms, even while the file is locked.
        EXPECT_LT(took.elapsed(), 300) << "the disconnection waited for the history";
        ASSERT_FALSE(f->connected());
        EXPECT_TRUE(t->dialer.calls.contains(hangUp));
        if (locked) {
            // While the lock lasts, the row waits in the store as pending.
            EXPECT_EQ(store->all().size(), 0);
            EXPECT_EQ(store->pendingRows(), 1);
            // ROLLBACK releases the lock, and the row must then be written within ten seconds.
            lock.write("ROLLBACK;\n.quit\n");
            lock.closeWriteChannel();
            ASSERT_TRUE(lock.waitForFinished(5000));
            ASSERT_TRUE(waitUntil([&] { return store->pendingRows() == 0; }, 10000));
        }
        EXPECT_GE(written, 1);
        // No row may have been written before the hang-up call was made.
        EXPECT_EQ(writtenBeforeHangUp, 0) << "the history was written before the line was let go";
        const QList<HistoryRecord> rows = store->all();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].units, 3);
        EXPECT_EQ(rows[0].outcome, QStringLiteral("up"));
        EXPECT_TRUE(t->ui.boxes.isEmpty());
    }
}

} // namespace
} // namespace korrin::test
