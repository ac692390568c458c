// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The data plan on the running connection: counting the line's bytes, the
// running row kept in the history, the warning once a cycle, and what happens
// at the allowance.
#include <QTemporaryDir>

#include "app/datawatch.h"
#include "fixture.h"
#include "history/sqlitehistorystore.h"
#include "memoryhistory.h"

namespace korrin::test {
namespace {

constexpr qint64 MB = 1'000'000;
constexpr qint64 GB = 1'000'000'000;
const QString C = QStringLiteral("Connection");
const QString D = QStringLiteral("Data");
const QString kTip = QStringLiteral("Time remaining before disconnection");

struct DataPlanTest : ProgramFixture {
    std::unique_ptr<MemoryHistory> history = std::make_unique<MemoryHistory>();

    void SetUp() override
    {
        ProgramFixture::SetUp();
        // No warning window in the way of long connections.
        t->put(C, QStringLiteral("warntim"), QStringLiteral("-"));
    }
    void renew()
    {
        fresh();
        history = std::make_unique<MemoryHistory>();
        t->put(C, QStringLiteral("warntim"), QStringLiteral("-"));
    }
    void startWithHistory()
    {
        program = std::make_unique<Program>(t->platform);
        program->setHistory(history.get());
        program->start();
        f = &program->form1();
        processEvents();
    }
    // The program ends and starts again on the same settings and history.
    void restart()
    {
        program.reset();
        processEvents();
        startWithHistory();
    }
    void plan(const QString& allowance, const QString& atLimit = QStringLiteral("warn"), int cycleStart = 1)
    {
        t->put(D, QStringLiteral("allowance"), allowance);
        t->put(D, QStringLiteral("atlimit"), atLimit);
        t->put(D, QStringLiteral("cyclestart"), QString::number(cycleStart));
    }
    // Connects for some units and the line comes up with fresh counters.
    void connect(int units = 5)
    {
        t->dialer.playedCounters = LinkCounters{};
        f->sldTime->setValue(units);
        f->startconnect();
        t->dialer.play(LinkStatus{LinkState::Up, QStringLiteral("MyConnection"), {}, QStringLiteral("ppp0"), {}, -1});
    }
    // The counters as the line reports them at the next tick.
    void traffic(qint64 received, qint64 sent = 0) { t->dialer.playedCounters = LinkCounters{sent, received}; }
    QString tip() { return program->status().Label1->toolTip(); }
    QString dataLine()
    {
        const QStringList lines = tip().split(u'\n');
        for (const QString& l : lines)
            if (l.startsWith(QStringLiteral("Data:")))
                return l;
        return QString();
    }
    int dials() const { return int(t->dialer.calls.count(QStringLiteral("call 11"))); }
    int hangUps() const { return int(t->dialer.calls.count(QStringLiteral("call 9"))); }
    QStringList bodies() const
    {
        QStringList out;
        for (const auto& s : t->notifier.shown)
            out << s.notice.body;
        return out;
    }
    QString warned() const { return t->get(D, QStringLiteral("warned")); }
};

// The counters of one line (received, sent; -1 unknown), one reading a tick.
TEST_F(DataPlanTest, CountsTheConnectionsBytesWhateverTheCountersDo)
{
    struct Case {
        const char* what;
        QList<std::pair<qint64, qint64>> readings;
        qint64 counted;
        const char* line; // nullptr: no line
    } cases[] = {
        {"counters rise", {{100 * MB, 10 * MB}, {300 * MB, 12 * MB}, {400 * MB, 12 * MB}}, 412 * MB,
         "Data: 412 MB this connection"},
        {"a redial's new line starts again from nothing",
         {{300 * MB, 0}, {-1, -1}, {-1, -1}, {50 * MB, 2 * MB}, {100 * MB, 12 * MB}}, 412 * MB,
         "Data: 412 MB this connection"},
        {"counters go back without a gap", {{300 * MB, 0}, {100 * MB, 12 * MB}}, 412 * MB,
         "Data: 412 MB this connection"},
        {"counters never known", {{-1, -1}, {-1, -1}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        startWithHistory();
        connect();
        for (const auto& [received, sent] : c.readings) {
            traffic(received, sent);
            tick();
        }
        EXPECT_EQ(program->data().thisConnection(), c.counted);
        EXPECT_EQ(dataLine(), c.line ? QString::fromLatin1(c.line) : QString());
        // The link's line stays first, under the time's own tip.
        EXPECT_TRUE(tip().startsWith(kTip + QStringLiteral("\nConnected since"))) << tip().toStdString();
        f->bttnDisc->click();
        EXPECT_EQ(dataLine(), c.line ? QString::fromLatin1(c.line) : QString()) << "the last count stays";
        // A new connection starts its count from nothing.
        connect();
        EXPECT_EQ(dataLine(), QString());
        EXPECT_EQ(program->data().thisConnection(), 0);
        f->bttnDisc->click();
    }
}

// The cycle's use comes from the history, rows of this cycle only.
TEST_F(DataPlanTest, TheCycleCountsHistoryRowsOfThisCycleOnly)
{
    // Cycles from the 16th: today, the 16th of December, begins one.
    plan(QStringLiteral("2 GB"), QStringLiteral("warn"), 16);
    t->put(D, QStringLiteral("warnpercent"), QStringLiteral("100"));
    history->earlier(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)), 5 * GB);   // the cycle before
    history->earlier(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0)), 1200 * MB);   // this cycle
    startWithHistory();
    connect();
    traffic(400 * MB, 12 * MB);
    tick();
    EXPECT_EQ(program->data().usedInCycle(), 1612 * MB);
    EXPECT_EQ(dataLine(), QStringLiteral("Data: 412 MB this connection, 1.61 GB of 2 GB this cycle"));
    EXPECT_TRUE(t->notifier.shown.isEmpty());
}

TEST_F(DataPlanTest, WarnsOnceACycleAlsoAcrossARestart)
{
    plan(QStringLiteral("1 GB"));
    startWithHistory();
    connect();
    traffic(700 * MB);
    tick(3);
    EXPECT_TRUE(t->notifier.shown.isEmpty()) << "below 80 %";
    traffic(810 * MB);
    tick(5);
    ASSERT_EQ(t->notifier.shown.size(), 1);
    EXPECT_EQ(t->notifier.shown[0].notice.body, QStringLiteral("Data: 810 MB of your 1 GB allowance used (81 %)."));
    ASSERT_EQ(t->notifier.shown[0].notice.actions.size(), 1);
    EXPECT_EQ(t->notifier.shown[0].notice.actions[0].second, QStringLiteral("Disconnect"));
    EXPECT_EQ(warned(), QStringLiteral("2026-12-01"));
    EXPECT_TRUE(f->connected()) << "a warning only tells";
    f->bttnDisc->click();
    EXPECT_TRUE(t->notifier.shown[0].withdrawn) << "its Disconnect no longer applies";

    // The same cycle after a restart: the history holds 810 MB, no new warning.
    restart();
    connect();
    traffic(20 * MB);
    tick(5);
    EXPECT_EQ(program->data().usedInCycle(), 830 * MB);
    EXPECT_EQ(t->notifier.shown.size(), 1);
    f->bttnDisc->click();

    // The next cycle warns again.
    t->clock.set(QDate(2027, 1, 3), QTime(12, 0, 0));
    restart();
    connect();
    traffic(850 * MB);
    tick();
    ASSERT_EQ(t->notifier.shown.size(), 2);
    EXPECT_EQ(warned(), QStringLiteral("2027-01-01"));
    // Its Disconnect ends the connection as the button does.
    ASSERT_TRUE(t->notifier.choose(t->notifier.last()->id, QStringLiteral("disconnect")));
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(total(), QStringLiteral(" 5"));
}

// At the allowance, each way the plan can say.
TEST_F(DataPlanTest, AtTheAllowance)
{
    const QString usedUp = QStringLiteral("Your data allowance of 1 GB for this cycle is used up.");
    const QString refused = QStringLiteral("Sorry, your data allowance of 1 GB for this cycle is used up: you cannot "
                                           "connect until the next cycle starts on 2027-01-01.");
    struct Case {
        const char* atLimit;
        bool hangsUp;
        bool refusesNext;
    } cases[] = {{"warn", false, false}, {"hangup", true, false}, {"block", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atLimit);
        renew();
        plan(QStringLiteral("1 GB"), QString::fromLatin1(c.atLimit));
        startWithHistory();
        connect(4);
        traffic(990 * MB, 0);
        tick(30);
        traffic(990 * MB, 10 * MB);
        tick();
        ASSERT_EQ(t->notifier.shown.size(), 2) << bodies().join(u'|').toStdString();
        EXPECT_TRUE(t->notifier.shown[1].notice.body.startsWith(usedUp)) << t->notifier.shown[1].notice.body.toStdString();
        EXPECT_EQ(f->connected(), !c.hangsUp);
        tick(10);
        EXPECT_EQ(t->notifier.shown.size(), 2) << "told once";
        if (f->connected())
            f->bttnDisc->click();
        // Booked as any other ending: the units, the log, the history row.
        EXPECT_EQ(total(), QStringLiteral(" 4"));
        EXPECT_EQ(t->get(QStringLiteral("Logging"), QStringLiteral("uni 1")), QStringLiteral(" 4"));
        ASSERT_EQ(history->rows.size(), 1);
        EXPECT_EQ(history->rows.first().record.units, 4);
        EXPECT_EQ(history->rows.first().record.bytesReceived, 990 * MB);
        EXPECT_FALSE(history->rows.first().running);
        EXPECT_EQ(hangUps(), 1);

        // Connecting again in the spent cycle.
        t->ui.boxes.clear();
        connect(2);
        if (c.refusesNext) {
            EXPECT_FALSE(f->connected());
            ASSERT_EQ(t->ui.boxes.size(), 1);
            EXPECT_EQ(t->ui.boxes[0].text, refused);
            EXPECT_EQ(t->ui.boxes[0].icon, BoxIcon::Error);
            EXPECT_EQ(dials(), 1) << "nothing dialled";
            EXPECT_EQ(total(), QStringLiteral(" 4")) << "nothing booked";
            EXPECT_EQ(history->rows.size(), 1);
        } else {
            EXPECT_TRUE(f->connected());
            EXPECT_TRUE(t->ui.boxes.isEmpty());
            EXPECT_EQ(dials(), 2);
            // Made in a spent cycle by the user's own choice: told, never
            // ended on its first tick at the cost of a unit.
            traffic(1 * MB, 0);
            tick(2);
            EXPECT_TRUE(f->connected());
            EXPECT_EQ(hangUps(), 1);
            if (QByteArray(c.atLimit) == "hangup") {
                ASSERT_FALSE(t->notifier.shown.isEmpty());
                EXPECT_TRUE(t->notifier.shown.last().notice.body.endsWith(QStringLiteral("goes on until you disconnect.")))
                    << t->notifier.shown.last().notice.body.toStdString();
            }
            f->bttnDisc->click();
        }
    }
}

// Block counts what the history holds, by the cycle's bounds.
TEST_F(DataPlanTest, BlockLooksAtThisCycleOnly)
{
    struct Case {
        const char* what;
        QDateTime rowEnd;
        bool refused;
    } cases[] = {
        {"spent the day before the cycle began", QDateTime(QDate(2026, 12, 9), QTime(23, 59, 59)), false},
        {"spent on the cycle's first day", QDateTime(QDate(2026, 12, 10), QTime(0, 0, 0)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        plan(QStringLiteral("500 MB"), QStringLiteral("block"), 10);
        history->earlier(c.rowEnd, 600 * MB);
        startWithHistory();
        connect();
        EXPECT_EQ(f->connected(), !c.refused);
        EXPECT_EQ(dials(), c.refused ? 0 : 1);
        if (c.refused) {
            ASSERT_EQ(t->ui.boxes.size(), 1);
            EXPECT_TRUE(t->ui.boxes[0].text.endsWith(QStringLiteral("until the next cycle starts on 2027-01-10.")))
                << t->ui.boxes[0].text.toStdString();
            EXPECT_EQ(total(), QStringLiteral("<absent>"));
        } else {
            f->bttnDisc->click();
        }
    }
}

TEST_F(DataPlanTest, TheRunningConnectionIsSavedOnceAMinuteAndTheEndReplacesIt)
{
    startWithHistory();
    connect();
    traffic(1 * MB);
    tick(59);
    EXPECT_EQ(history->saves, 0);
    tick();
    EXPECT_EQ(history->saves, 1);
    traffic(3 * MB);
    tick(59);
    EXPECT_EQ(history->saves, 1) << "not on every tick";
    tick();
    ASSERT_EQ(history->saves, 2);
    ASSERT_EQ(history->rows.size(), 1);
    const qint64 id = history->rows.firstKey();
    EXPECT_EQ(history->savedIds, (QList<qint64>{0, id})) << "the same row, updated";
    const MemoryHistory::Row& running = history->rows.first();
    EXPECT_TRUE(running.running);
    EXPECT_EQ(running.record.bytesReceived, 3 * MB);
    EXPECT_EQ(running.record.units, 5);
    EXPECT_EQ(running.record.end, t->clock.now());

    tick(30);
    f->bttnDisc->click();
    EXPECT_EQ(history->finishedIds, (QList<qint64>{id}));
    EXPECT_EQ(history->adds, 0);
    ASSERT_EQ(history->rows.size(), 1);
    EXPECT_FALSE(history->rows.first().running);
    EXPECT_EQ(history->rows.first().record.end, t->clock.now());

    // A connection shorter than a minute adds its row as before.
    connect();
    tick(59);
    f->bttnDisc->click();
    EXPECT_EQ(history->saves, 2);
    EXPECT_EQ(history->adds, 1);
    EXPECT_EQ(history->finishedIds.size(), 1);
    EXPECT_EQ(history->rows.size(), 2);
}

// A dial that fails after a minute ends its running row too, booking nothing.
TEST_F(DataPlanTest, AFailedDialEndsItsRunningRow)
{
    startWithHistory();
    f->sldTime->setValue(5);
    f->startconnect();
    t->dialer.play(LinkStatus{LinkState::Dialling, QStringLiteral("MyConnection"), {}, {}, {}, -1});
    tick(70);
    ASSERT_EQ(history->saves, 1);
    t->dialer.play(LinkStatus{LinkState::Failed, QStringLiteral("MyConnection"), QStringLiteral("no carrier"), {}, {}, 8});
    processEvents();
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(history->finishes, 1);
    EXPECT_EQ(history->adds, 0);
    ASSERT_EQ(history->rows.size(), 1);
    EXPECT_EQ(history->rows.first().record.outcome, QStringLiteral("failed"));
    EXPECT_EQ(history->rows.first().record.units, 0);
}

// With the real store: a crash keeps the last minute's figures, a clean end
// leaves one ended row.
TEST_F(DataPlanTest, TheHistoryFileKeepsTheFiguresOfAConnectionThatNeverEnded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kandrel/history.sqlite"));
    auto store = std::make_unique<SqliteHistoryStore>(path);
    auto startOn = [&] {
        program = std::make_unique<Program>(t->platform);
        program->setHistory(store.get());
        program->start();
        f = &program->form1();
        processEvents();
    };
    startOn();
    connect();
    traffic(40 * MB, 2 * MB);
    tick(61);
    // The program goes without a disconnection, as in a crash.
    program.reset();
    processEvents();
    store.reset();
    store = std::make_unique<SqliteHistoryStore>(path);
    QList<HistoryRecord> rows = store->all();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].bytesReceived, 40 * MB);
    EXPECT_EQ(rows[0].bytesSent, 2 * MB);
    EXPECT_EQ(store->bytesBetween(QDateTime(QDate(2026, 12, 1), QTime()), QDateTime(QDate(2027, 1, 1), QTime())), 42 * MB);

    startOn();
    connect();
    traffic(10 * MB, 1 * MB);
    tick(125);
    ASSERT_EQ(store->all().size(), 2);
    f->bttnDisc->click();
    rows = store->all();
    ASSERT_EQ(rows.size(), 2) << "the ended record replaced the running row";
    EXPECT_EQ(rows[1].outcome, QStringLiteral("up"));
    EXPECT_EQ(rows[1].units, 5);
    EXPECT_EQ(rows[1].bytesReceived, 10 * MB);
    EXPECT_EQ(rows[1].end, t->clock.now());
    store.reset();
}

// Without a plan: no notice, no box, no key, the day booked as ever.
TEST_F(DataPlanTest, NoPlanChangesNothing)
{
    startWithHistory();
    const int keys = t->store.keyCount();
    connect(1);
    traffic(50 * GB, 50 * GB);
    tick(3 * 60);
    ASSERT_FALSE(f->connected()) << "ended by the clock";
    EXPECT_TRUE(t->notifier.shown.isEmpty());
    EXPECT_TRUE(t->ui.boxes.isEmpty());
    EXPECT_FALSE(t->store.contains(kApp, D, QStringLiteral("warned")));
    EXPECT_EQ(total(), QStringLiteral(" 1"));
    // The day's total, its date and the log's three keys; nothing else.
    EXPECT_EQ(t->store.keyCount(), keys + 5);
    // Only the running row, once a minute, then its end.
    EXPECT_EQ(history->saves, 2);
    EXPECT_EQ(history->finishes, 1);
    EXPECT_EQ(history->rows.size(), 1);
    EXPECT_EQ(program->data().usedInCycle(), 0);
}

TEST_F(DataPlanTest, APlanThatCannotBeReadIsToldOnceAndIsNotInForce)
{
    plan(QStringLiteral("lots"), QStringLiteral("block"));
    startWithHistory();
    for (int i = 0; i < 2; ++i) {
        connect();
        processEvents();
        EXPECT_TRUE(f->connected());
        traffic(50 * GB);
        tick();
        f->bttnDisc->click();
    }
    ASSERT_EQ(t->ui.boxes.size(), 1);
    EXPECT_EQ(t->ui.boxes[0].icon, BoxIcon::Warning);
    EXPECT_TRUE(t->ui.boxes[0].text.contains(QStringLiteral("lots"))) << t->ui.boxes[0].text.toStdString();
    EXPECT_TRUE(t->notifier.shown.isEmpty());
    EXPECT_EQ(dials(), 2);
}

} // namespace
} // namespace korrin::test
