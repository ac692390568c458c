// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The history opened late: the main window comes up first and the history
// opens once it has been painted, or earlier by whatever needs it first;
// either way the log is taken in and the lines left up are looked at before
// the history is used for anything else, and only once.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "app/datawatch.h"
#include "app/firstpaint.h"
#include "app/leftlines.h"
#include "fixture.h"
#include "history/historywindow.h"
#include "memoryhistory.h"

namespace korrin::test {
namespace {

// ASSERT_TRUE in a void helper only returns from this helper on failure, not from the calling
// test, so the caller goes on with whatever the path then holds; empty bytes leave an empty file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The history calls the start work makes, in order; the tests compare whole lists, so a different
// order or a repeated call fails them as surely as a missing one.
const QStringList kStartWork{QStringLiteral("closeInterrupted"), QStringLiteral("importLog"), QStringLiteral("leftLines")};

// Notes that the window it watches has been painted.
struct PaintSpy : QObject {
    bool painted = false;
    // Returning false lets every event still reach the watched widget; once a paint is seen,
    // painted stays true however many events follow.
    bool eventFilter(QObject*, QEvent* e) override
    {
        painted = painted || e->type() == QEvent::Paint;
        return false;
    }
};

struct LazyHistory : ProgramFixture {
    // The fixture owns the history and the opener hands out only its raw pointer, so the history
    // must outlive the program that uses it.
    std::unique_ptr<MemoryHistory> history = std::make_unique<MemoryHistory>();
    // Counts every call of the opener, so any open beyond the first shows up in the tests.
    int opens = 0;

    // Started as korrin starts: the history only known by how to open it,
    // and, with `waiting`, whether the start has work for it.
    void startLazily(std::function<bool()> waiting = {})
    {
        // The opener is installed before start(), so any open that start() or the later paint
        // brings about goes through it and is counted.
        program = std::make_unique<Program>(t->platform);
        program->setHistoryOpener(
            [this]() -> HistoryStore* {
                // Each call is counted and returns the same history, so a second open would show
                // in opens while the calls stay on one history.
                ++opens;
                return history.get();
            },
            std::move(waiting));
        program->start();
        // f points into the program; a test that destroys the program must clear it too.
        f = &program->form1();
    }
};

TEST_F(LazyHistory, OpensOnceAfterTheMainWindowIsPaintedWithTheStartWorkFirst)
{
    startLazily();
    PaintSpy spy;
    // Installed before the event loop first runs, so the window's first paint cannot slip past the
    // spy.
    f->installEventFilter(&spy);
    // No events have been processed yet, so an open here could only have come from start() itself.
    EXPECT_EQ(opens, 0) << "opened before the main window was on the screen";
    EXPECT_FALSE(program->historyOpened());

    // waitUntil runs the event loop until the opener has been called, failing if that never
    // happens in time.
    ASSERT_TRUE(waitUntil([&] { return opens > 0; }));
    f->removeEventFilter(&spy);
    EXPECT_TRUE(spy.painted) << "opened before the main window's first paint";
    // Exactly the start work, once and in order, before anything else touches the history.
    EXPECT_EQ(history->calls, kStartWork);
    // Used afterwards, it is the same history, and the start work is not done again.
    program->recordConnection(QDateTime(), 0, 0);
    processEvents();
    // The later use reaches the already open history instead of calling the opener a second time.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(history->calls, kStartWork + QStringList{QStringLiteral("add")});
}

TEST_F(LazyHistory, WhatNeedsItBeforeThePaintOpensItFirst)
{
    const struct {
        const char* what;
        std::function<void(LazyHistory&)> use;
        QStringList after;   // the calls after the start work
    } cases[] = {
        {"a connection ends", [](LazyHistory& t) { t.program->recordConnection(QDateTime(), 0, 0); },
         {QStringLiteral("add")}},
        {"the history window",
         [](LazyHistory& t) {
             // The history window is opened with the main window as parent, which is why it can be
             // found among f's children.
             t.program->openHistory(t.f);
             EXPECT_NE(t.f->findChild<HistoryWindow*>(), nullptr) << "no history window";
         },
         {}},
        {"the data plan's use this cycle",
         [](LazyHistory& t) {
             // An empty MemoryHistory counts 0 bytes for January; asking for the figure is what
             // makes the history open and record bytesBetween.
             EXPECT_EQ(t.program->data().usedBetween(QDate(2026, 1, 1), QDate(2026, 1, 31)), 0);
         },
         {QStringLiteral("bytesBetween")}},
        {"korrin ends with a line up",
         [](LazyHistory& t) {
             // The fake dialer reports a pppd line, so leave() has a line to write down and calls
             // finishRunning.
             t.t->dialer.currentLine.dialer = QStringLiteral("pppd");
             t.t->dialer.currentLine.process = {4321, QStringLiteral("boot"), 777};
             t.program->leftLines().leave();
         },
         {QStringLiteral("finishRunning")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new fixture, history and open count, so the cases cannot see one
        // another's opens.
        fresh();
        history = std::make_unique<MemoryHistory>();
        opens = 0;
        startLazily();
        // Checked before the use: nothing may have opened the history during start() alone.
        ASSERT_EQ(opens, 0);

        // The use runs before any event is processed, so it comes before the first paint and has
        // to open the history itself.
        c.use(*this);

        EXPECT_EQ(opens, 1);
        EXPECT_EQ(history->calls, kStartWork + c.after);
        // The paint that follows opens nothing again.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(history->calls, kStartWork + c.after);
    }
}

TEST_F(LazyHistory, TheStartOpensItOnlyWhenWorkWaitsThereAndWhatNeedsItLaterStill)
{
    // Runs once with the start reporting work to do and once with nothing waiting.
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "work waiting" : "nothing waiting");
        fresh();
        history = std::make_unique<MemoryHistory>();
        opens = 0;
        int asked = 0;
        // asked counts how often the program consults the callback; the callback returns the
        // case's answer.
        startLazily([&] {
            ++asked;
            return waiting;
        });
        PaintSpy spy;
        f->installEventFilter(&spy);
        EXPECT_EQ(opens, 0);
        ASSERT_TRUE(waitUntil([&] { return spy.painted; }));
        // After the paint a further 300 ms of events, so an open the paint set off late would
        // still be counted.
        waitUntil([] { return false; }, 300);
        f->removeEventFilter(&spy);
        // The start consults the callback exactly once, whichever answer it gets.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(opens, waiting ? 1 : 0);
        EXPECT_EQ(history->calls, waiting ? kStartWork : QStringList());

        // A history the start left shut is opened with its start work by the
        // data plan's figures, as by any other use.
        EXPECT_EQ(program->data().usedBetween(QDate(2026, 1, 1), QDate(2026, 1, 31)), 0);
        EXPECT_EQ(opens, 1);
        // The history the start left shut does its start work now, once, before the bytesBetween
        // query.
        EXPECT_EQ(history->calls, kStartWork + QStringList{QStringLiteral("bytesBetween")});
    }
}

// Each case lays out something beside a history file and checks both what the marker check finds
// and whether the start counts that as work waiting.
TEST(HistoryWorkWaiting, AMarkerOrAJournalOfAnyKindOpensTheHistory)
{
    using Found = LeftUpMarker::Found;
    const struct {
        const char* what;
        std::function<void(const QString& history, const QString& elsewhere)> make;
        Found marker;
        bool waiting;
    } cases[] = {
        {"nothing beside the history", [](const QString&, const QString&) {}, Found::Absent, false},
        {"a marker", [](const QString& h, const QString&) { writeFile(h + QStringLiteral(".leftup"), {}); },
         Found::Ours, true},
        {"the pending journal", [](const QString& h, const QString&) { writeFile(h + QStringLiteral(".pending"), "[]"); },
         Found::Absent, true},
        {"a pending journal that is a folder",
         [](const QString& h, const QString&) { QDir().mkpath(h + QStringLiteral(".pending")); }, Found::Absent, true},
        {"a marker that links to a file",
         [](const QString& h, const QString& e) {
             writeFile(e, {});
             // On Unix this makes a symbolic link at the marker's place pointing to the other
             // file, so the marker's place holds a link, not a plain file.
             QFile::link(e, h + QStringLiteral(".leftup"));
         },
         Found::Odd, true},
        {"a marker that links nowhere",
         [](const QString& h, const QString& e) { QFile::link(e, h + QStringLiteral(".leftup")); }, Found::Odd, true},
        {"a marker that is a folder",
         [](const QString& h, const QString&) { QDir().mkpath(h + QStringLiteral(".leftup")); }, Found::Odd, true},
        {"a marker under a path that is no folder",
         [](const QString& h, const QString&) {
             // Replaces the history's folder with a plain file of the same name, so the marker's
             // path runs through something that is no folder.
             QDir(QFileInfo(h).path()).removeRecursively();
             writeFile(QFileInfo(h).path(), {});
         },
         Found::Odd, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new temporary folder, so files left by one case cannot sway the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        const QString history = dir.filePath(QStringLiteral("data/history.sqlite"));
        // The history file exists in every case; the "nothing beside the history" case expects no
        // work, so the file alone does not count as work waiting.
        writeFile(history, "not opened here");
        c.make(history, dir.filePath(QStringLiteral("elsewhere")));
        // The cases put markers at the history path plus ".leftup", where beside(history) is
        // expected to point.
        EXPECT_EQ(LeftUpMarker(LeftUpMarker::beside(history)).look(), c.marker);
        // Any marker, odd or not, and any pending journal, even one that is a folder, counts as
        // work waiting.
        EXPECT_EQ(historyWorkWaiting(history), c.waiting);
    }
}

TEST_F(LazyHistory, EndingWithNoLineUpOpensNothing)
{
    startLazily();
    // With no line up the dialer reports no current line, and leaving then has no reason to open
    // the history.
    program->leftLines().leave();
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(history->calls.isEmpty());
}

TEST_F(LazyHistory, AProgramGoneBeforeThePaintNeverOpensIt)
{
    startLazily();
    // Destroying the program before the event loop has run means the paint never reaches a program
    // that could open the history.
    program.reset();
    // f pointed into the program's window and would dangle after the reset.
    f = nullptr;
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opens, 0);
}

TEST(AfterFirstPaint, RunsOnceAfterThePaintAndOnlyWhileItsContextLives)
{
    {
        QWidget window;
        QObject context;
        PaintSpy spy;
        window.installEventFilter(&spy);
        int runs = 0;
        // The work checks for itself that the paint has already happened when it runs.
        afterFirstPaint(&window, &context, [&] {
            EXPECT_TRUE(spy.painted) << "ran before the window was painted";
            ++runs;
        });
        processEvents();
        // A window that is not shown is not painted, so the work waits.
        EXPECT_EQ(runs, 0) << "ran for a window that is not shown";
        window.show();
        EXPECT_TRUE(waitUntil([&] { return runs > 0; }, 2000));
        // update() asks for another paint; the work must not run for it a second time.
        window.update();
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(runs, 1);
        window.removeEventFilter(&spy);
    }
    {
        QWidget window;
        int runs = 0;
        auto context = std::make_unique<QObject>();
        // The context is the work's lifetime: once it is destroyed the work must be dropped.
        afterFirstPaint(&window, context.get(), [&] { ++runs; });
        // Destroyed before the window is shown, so it is gone before the first paint could set the
        // work off.
        context.reset();
        window.show();
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(runs, 0) << "ran after its context was gone";
    }
}

TEST(AfterFirstPaint, AWindowNeverPaintedHoldsTheWorkBackOnlySoLong)
{
    // This window is never shown, so it never paints and only the patience limit can let the work
    // run.
    QWidget window;
    QObject context;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    afterFirstPaint(&window, &context, [&] { ++runs; });
    // Waits the patience limit plus 2 s of margin for the work to run at all.
    ASSERT_TRUE(waitUntil([&] { return runs > 0; }, kFirstPaintPatienceMs + 2000));
    // A timer this long is a coarse one, which may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), kFirstPaintPatienceMs * 9 / 10);
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace korrin::test
