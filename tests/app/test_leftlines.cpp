// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// A line korrin leaves up as it ends: written into the history, nothing
// booked; at the next start asked about once if it is still up, without the
// windows waiting for the answer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <sys/stat.h>

#include "app/leftlines.h"
#include "fixture.h"
#include "memoryhistory.h"

namespace korrin::test {
namespace {

// Every pppd line built here carries this same value as the middle field of its process, so those
// lines differ only by pid.
const QString kBoot = QStringLiteral("0b5e1d7c-0000-4000-8000-00000000000b");

// Builds a link status for the one connection the tests use; only the state differs between calls.
LinkStatus state(LinkState s)
{
    LinkStatus st;
    st.state = s;
    st.target = QStringLiteral("MyConnection");
    return st;
}

// A pppd line, told apart by its process; the fake dialer's left states are keyed by the pid as
// text, so pid 101 is found under "101".
LeftLine pppdLine(qint64 pid)
{
    LeftLine l;
    l.dialer = QStringLiteral("pppd");
    l.process = {pid, kBoot, 777};
    return l;
}

// A NetworkManager line, told apart by its uuid, under which the fake dialer's left states key it.
LeftLine nmLine(const QString& uuid)
{
    LeftLine l;
    l.dialer = QStringLiteral("networkmanager");
    l.uuid = uuid;
    l.activePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/4");
    return l;
}

// A row as an earlier korrin left it.
HistoryRecord leftRow(const LeftLine& line, const QString& entry)
{
    HistoryRecord r;
    // A fixed start at 21:05 with a zero offset; the end, 300 s later, is 21:10, which the
    // question falls back to when the start is cleared.
    r.start = QDateTime(QDate(2026, 12, 15), QTime(21, 5), Qt::OffsetFromUTC, 0);
    r.end = r.start.addSecs(300);
    r.units = 2;
    r.dialer = line.dialer;
    r.entry = entry;
    // kLeftRunning with a non-empty line marks a row the next start still has to look at; settling
    // empties the line and lengthens the reason.
    r.outcome = kLeftRunning;
    r.reason = QStringLiteral("korrin ended with the line up");
    // The line is kept in the row in the form historyLineOf gives, which leftLineOf turns back
    // into a line.
    r.line = historyLineOf(line);
    return r;
}

struct LeftLinesTest : ProgramFixture {
    std::unique_ptr<MemoryHistory> history = std::make_unique<MemoryHistory>();

    void startWithHistory()
    {
        program = std::make_unique<Program>(t->platform);
        // The history is given directly rather than through an opener, so the start can look at
        // the left lines at once.
        program->setHistory(history.get());
        program->start();
        f = &program->form1();
    }
    qint64 addRow(const HistoryRecord& r)
    {
        // Ids come from the history's own counter, so rows added here and rows added by the
        // program never share an id.
        const qint64 id = history->nextId++;
        history->rows.insert(id, {r, false});
        return id;
    }
    // Returns a reference into the history's map, so it shows whatever the program has since
    // changed in the row.
    const HistoryRecord& row(qint64 id) { return history->rows[id].record; }
};

TEST_F(LeftLinesTest, EndingWithTheLineUpWritesItDownAndBooksNothing)
{
    const struct {
        const char* what;
        LeftLine line;
        bool up;           // the dialer said the line was up
        int seconds;       // connected before korrin ends; a running row is kept after a minute
        const char* reason;
    } cases[] = {
        {"pppd, up, a running row kept", pppdLine(4321), true, 70, "korrin ended with the line up"},
        {"NetworkManager, still being dialled", nmLine(QStringLiteral("u-1")), false, 5,
         "korrin ended while the line was still being dialled"},
        {"the dialer has no line", LeftLine{}, true, 70, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        history = std::make_unique<MemoryHistory>();
        // keeplog is switched on, so the later finding that no log record exists means leaving
        // wrote none, not that logging was off.
        t->put(QStringLiteral("Connection"), QStringLiteral("warntim"), QStringLiteral("-"));
        t->put(QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1"));
        startWithHistory();
        // Three units are chosen before connecting; the row left behind must carry those same 3
        // units.
        f->sldTime->setValue(3);
        f->Command2->click();
        ASSERT_TRUE(f->connected());
        t->dialer.play(state(LinkState::Dialling));
        if (c.up)
            t->dialer.play(state(LinkState::Up));
        // Advances the clock by the case's seconds: 70 s passes the minute and a running row is
        // written, 5 s does not.
        tick(c.seconds);
        const bool runningRow = !history->rows.isEmpty();
        EXPECT_EQ(runningRow, c.seconds >= 60);
        // The dialer's current line is set just before leaving, so it is the line leave() writes
        // down.
        t->dialer.currentLine = c.line;
        // A copy of the dialer's calls so far; any call leave() adds would mean the line was hung
        // up.
        const QStringList callsBefore = t->dialer.calls;

        program->leftLines().leave();

        EXPECT_EQ(t->dialer.calls, callsBefore) << "the line was hung up";
        // "<absent>" is what the fixture reports for a key never written.
        EXPECT_EQ(t->get(QStringLiteral("Connection"), QStringLiteral("conect")), QStringLiteral("<absent>"))
            << "units were booked";
        EXPECT_EQ(t->get(QStringLiteral("Logging"), QStringLiteral("uni 1")), QStringLiteral("<absent>"))
            << "a log record was written";
        // With no line to write down nothing is finished and the case ends here.
        if (!c.reason) {
            EXPECT_EQ(history->finishes, 0);
            continue;
        }
        ASSERT_EQ(history->rows.size(), 1) << "the running row and the left one must be one";
        // The running row, the program's first with id 1, is the one finished; with no running row
        // the finish gets id 0 and still yields the one row.
        EXPECT_EQ(history->finishedIds, QList<qint64>{runningRow ? 1 : 0});
        const HistoryRecord& r = history->rows.first().record;
        EXPECT_EQ(r.outcome, kLeftRunning);
        EXPECT_EQ(r.reason, QString::fromLatin1(c.reason));
        EXPECT_EQ(r.dialer, c.line.dialer);
        EXPECT_EQ(r.line, historyLineOf(c.line));
        EXPECT_EQ(r.units, 3);
        // The row starts when the connection did, not when korrin ended.
        EXPECT_EQ(r.start, f->connectedAt());
    }
}

// Each line an earlier korrin left is looked at: one still up is asked about
// (once), one that has gone is only noted, one that cannot be told about now
// is looked at again at the next start.
TEST_F(LeftLinesTest, AtStartOnlyALineStillUpIsAskedAboutAndOnlyOnce)
{
    // Three rows left up, one for each kind of answer the fake dialer gives, plus a plain row.
    const qint64 up = addRow(leftRow(pppdLine(101), QStringLiteral("MyConnection")));
    const qint64 gone = addRow(leftRow(pppdLine(102), QStringLiteral("Old")));
    const qint64 unknown = addRow(leftRow(nmLine(QStringLiteral("u-3")), QStringLiteral("Mobile")));
    HistoryRecord plain = leftRow(LeftLine{}, QStringLiteral("Plain"));
    // A plain row with no line and another outcome is not a left line and is never probed.
    plain.outcome = QStringLiteral("up");
    addRow(plain);
    // pid 102 is missing from the states, which the dialer answers as gone; 101 is up and u-3
    // cannot be told about.
    t->dialer.leftStates = {{QStringLiteral("101"), LeftLineState::Up},
                            {QStringLiteral("u-3"), LeftLineState::Unknown}};

    startWithHistory();
    // Checked straight after start() and before the event loop runs: the main window is already up
    // while the lines are still being probed.
    EXPECT_TRUE(f->isVisible()) << "the main window waits for the lines";
    // The dialer's answers arrive through the event loop, so no question can exist yet.
    EXPECT_TRUE(t->ui.questions.isEmpty()) << "asked before the dialer answered";
    processEvents();

    // Probed in row order: 101 first, then 102, then u-3; the plain row is skipped.
    ASSERT_EQ(t->dialer.probed.size(), 3);
    EXPECT_EQ(t->dialer.probed[0].process, pppdLine(101).process);
    EXPECT_EQ(t->dialer.probed[0].dialer, QStringLiteral("pppd"));
    EXPECT_EQ(t->dialer.probed[2].uuid, QStringLiteral("u-3"));
    ASSERT_EQ(t->ui.questions.size(), 1);
    EXPECT_EQ(t->ui.questions[0].title, QStringLiteral("Connection still up"));
    EXPECT_EQ(t->ui.questions[0].buttons, (QStringList{QStringLiteral("Disconnect"), QStringLiteral("Keep")}));
    // The question names the row's start as date and time and its entry in parentheses.
    EXPECT_TRUE(t->ui.questions[0].text.startsWith(
        QStringLiteral("A connection korrin started on 2026-12-15 at 21:05 (MyConnection) is still up.")))
        << t->ui.questions[0].text.toStdString();
    // The gone line is settled at once: its line is cleared and the reason lengthened.
    EXPECT_TRUE(row(gone).line.isEmpty());
    EXPECT_EQ(row(gone).reason, QStringLiteral("korrin ended with the line up; it had ended by the next start"));
    // The unknown line is left as it was, so the next start looks at it again.
    EXPECT_FALSE(row(unknown).line.isEmpty());
    EXPECT_EQ(row(unknown).reason, QStringLiteral("korrin ended with the line up"));
    // The line that is up stays unsettled while its question waits.
    EXPECT_FALSE(row(up).line.isEmpty()) << "settled before it was answered";

    // Answers with the second button, Keep.
    ASSERT_TRUE(t->ui.answerQuestion(1));   // Keep
    processEvents();
    EXPECT_TRUE(t->dialer.ended.isEmpty()) << "Keep ended the line";
    EXPECT_TRUE(row(up).line.isEmpty());
    EXPECT_EQ(row(up).reason, QStringLiteral("korrin ended with the line up; kept up at the next start"));
    // Settling leaves the outcome as kLeftRunning; only the line and the reason change.
    EXPECT_EQ(row(up).outcome, kLeftRunning);
    EXPECT_EQ(t->ui.openQuestions(), 0);

    // The next start: the line that was kept is not asked about again; the
    // one that could not be told about is, now that it can.
    program.reset();
    processEvents();
    t->ui.questions.clear();
    t->dialer.probed.clear();
    // Now u-3 answers up; 101 is also still up in the fake dialer but its row is settled, so only
    // u-3 is probed.
    t->dialer.leftStates.insert(QStringLiteral("u-3"), LeftLineState::Up);
    startWithHistory();
    processEvents();
    ASSERT_EQ(t->dialer.probed.size(), 1);
    EXPECT_EQ(t->dialer.probed[0].uuid, QStringLiteral("u-3"));
    ASSERT_EQ(t->ui.questions.size(), 1);
    EXPECT_TRUE(t->ui.questions[0].text.contains(QStringLiteral("(Mobile)")));
}

TEST_F(LeftLinesTest, DisconnectEndsThatLineAndSaysSoWhenItCannot)
{
    const struct {
        const char* what;
        const char* why;   // the dialer's answer
        const char* reason;
        bool box;
    } cases[] = {
        {"ended", "", "korrin ended with the line up; hung up at the next start", false},
        {"not ended", "pppd (process 101) could not be signalled: Operation not permitted",
         "korrin ended with the line up; it could not be hung up at the next start: pppd (process 101) could not be "
         "signalled: Operation not permitted",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        history = std::make_unique<MemoryHistory>();
        const qint64 id = addRow(leftRow(pppdLine(101), QStringLiteral("MyConnection")));
        t->dialer.leftStates = {{QStringLiteral("101"), LeftLineState::Up}};
        // An empty answer is read as the line ended; any other text is why it could not be.
        t->dialer.endWhy = QString::fromLatin1(c.why);
        startWithHistory();
        processEvents();
        // Answers Disconnect; the row stays unsettled until the dialer's answer comes back through
        // the event loop.
        ASSERT_TRUE(t->ui.answerQuestion(0));   // Disconnect
        EXPECT_FALSE(row(id).line.isEmpty()) << "settled before the dialer answered";
        processEvents();
        ASSERT_EQ(t->dialer.ended.size(), 1);
        // The line ended is the one written in the row, process and dialer alike.
        EXPECT_EQ(t->dialer.ended[0].process, pppdLine(101).process) << "not the line left up";
        EXPECT_EQ(t->dialer.ended[0].dialer, QStringLiteral("pppd"));
        EXPECT_TRUE(row(id).line.isEmpty());
        EXPECT_EQ(row(id).reason, QString::fromLatin1(c.reason));
        // Only a line that could not be ended gets an error box.
        ASSERT_EQ(t->ui.boxes.size(), c.box ? 1 : 0);
        if (c.box) {
            EXPECT_EQ(t->ui.boxes[0].text,
                      QStringLiteral("The connection korrin left up could not be ended: %1.").arg(QString::fromLatin1(c.why)));
            EXPECT_EQ(t->ui.boxes[0].title, QStringLiteral("Error"));
        }
    }
}

// Two lines left up: one question at a time, the second once the first line
// is dealt with.
TEST_F(LeftLinesTest, TwoLinesAreAskedAboutOneAfterTheOther)
{
    // Both lines are up, so both will be asked about, in row order.
    addRow(leftRow(pppdLine(101), QStringLiteral("First")));
    addRow(leftRow(nmLine(QStringLiteral("u-2")), QStringLiteral("Second")));
    t->dialer.leftStates = {{QStringLiteral("101"), LeftLineState::Up}, {QStringLiteral("u-2"), LeftLineState::Up}};
    startWithHistory();
    processEvents();
    ASSERT_EQ(t->ui.questions.size(), 1);
    EXPECT_TRUE(t->ui.questions[0].text.contains(QStringLiteral("(First)")));
    // Disconnect for the first; the second question waits until ending the first has been
    // answered.
    ASSERT_TRUE(t->ui.answerQuestion(0));
    EXPECT_EQ(t->ui.questions.size(), 1) << "asked again while the first line is being ended";
    processEvents();
    ASSERT_EQ(t->ui.questions.size(), 2);
    EXPECT_TRUE(t->ui.questions[1].text.contains(QStringLiteral("(Second)")));
    // Keep for the second, so only the first line is ended.
    ASSERT_TRUE(t->ui.answerQuestion(1));
    processEvents();
    ASSERT_EQ(t->dialer.ended.size(), 1);
    EXPECT_EQ(t->dialer.ended[0].process.pid, 101);
    // busy() counts the work on left lines still under way; none may be left once both are dealt
    // with.
    EXPECT_EQ(program->leftLines().busy(), 0);
}

// The mark beside the history that a line may be left up: made as korrin
// ends with one, gone once no line is left; anything odd in its place is not
// trusted, nor followed.
struct LeftUpMarkerTest : LeftLinesTest {
    QTemporaryDir dir;
    // The marker sits in the temporary folder, named after a history file there, so the tests
    // never touch a real one.
    QString marker() const { return dir.filePath(QStringLiteral("history.sqlite.leftup")); }
    QString elsewhere() const { return dir.filePath(QStringLiteral("elsewhere")); }
    // A new marker object on each call, so every look sees what is on disk now.
    LeftUpMarker::Found look() const { return LeftUpMarker(marker()).look(); }

    // Each case from nothing: a new program, an empty history and folder.
    void freshCase()
    {
        fresh();
        history = std::make_unique<MemoryHistory>();
        // The folder is emptied and made again, so links or folders from the last case are gone.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
    void startMarked()
    {
        program = std::make_unique<Program>(t->platform);
        // The marker path is set before start(), so the start's look at the marker and leave()
        // both use this path.
        program->leftLines().setMarker(marker());
        program->setHistory(history.get());
        program->start();
        f = &program->form1();
    }
    void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // Like writeFile, the ASSERT here only returns from this helper on failure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& path)
    {
        QFile file(path);
        // A missing path or a folder fails to open and gives "<unreadable>", so a comparison with
        // the expected text fails visibly.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // The marker as the case has it: a file, a link to elsewhere, a folder.
    void place(const char* kind)
    {
        const QByteArray k(kind);
        // An empty kind matches no branch and places nothing: the case has no marker.
        if (k == "file")
            write(marker(), {});
        else if (k == "link") {
            // The link's target holds text of its own, which must still be there afterwards if
            // nothing was written through the link.
            write(elsewhere(), "someone else's");
            ASSERT_TRUE(QFile::link(elsewhere(), marker()));
        } else if (k == "folder") {
            ASSERT_TRUE(QDir().mkpath(marker()));
            // A file inside the folder, so the tests can tell the folder was kept whole and not
            // emptied.
            write(marker() + QStringLiteral("/inside"), "kept");
        }
    }
};

TEST_F(LeftUpMarkerTest, EndingWithALineUpMarksItAPlainPrivateFileNeverWrittenThroughALink)
{
    const struct {
        const char* what;
        const char* before;   // what stands at the marker's place as korrin ends
        bool lineUp;
        LeftUpMarker::Found after;
    } cases[] = {
        {"a line up", "", true, LeftUpMarker::Found::Ours},
        {"no line up", "", false, LeftUpMarker::Found::Absent},
        {"a line up, a link in the marker's place", "link", true, LeftUpMarker::Found::Ours},
        {"a line up, a folder in the marker's place", "folder", true, LeftUpMarker::Found::Odd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        startMarked();
        place(c.before);
        if (c.lineUp)
            t->dialer.currentLine = pppdLine(4321);

        program->leftLines().leave();

        EXPECT_EQ(look(), c.after);
        // The history is finished once with a line up and never without one.
        EXPECT_EQ(history->finishes, c.lineUp ? 1 : 0);
        if (c.after == LeftUpMarker::Found::Ours) {
            struct stat st;
            // lstat looks at the marker itself, not at anything it might link to.
            ASSERT_EQ(::lstat(QFile::encodeName(marker()).constData(), &st), 0);
            // Only permission bits are kept: 0600 is read and write for the owner and nothing for
            // anyone else.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        // With a link in the marker's place, the marker ends up Ours while the link's target keeps
        // its text: the link was not written through.
        if (QByteArray(c.before) == "link") {
            EXPECT_EQ(read(elsewhere()), "someone else's") << "written through the link";
        }
        if (QByteArray(c.before) == "folder") {
            // A folder in the marker's place is left in place, with its contents kept.
            EXPECT_EQ(read(marker() + QStringLiteral("/inside")), "kept");
        }
    }
}

TEST_F(LeftUpMarkerTest, AtStartTheMarkGoesOnceNoLineIsLeftAndStaysWhileOneIs)
{
    using Found = LeftUpMarker::Found;
    const struct {
        const char* what;
        const char* marker;
        // Without a state no left row is added; with one, a pppd row for pid 101 gets that state
        // from the dialer.
        std::optional<LeftLineState> line;   // none: no row left up
        int answer;                          // -1: nothing is asked
        Found afterStart;
        Found afterAnswer;
    } cases[] = {
        {"nothing left up", "file", std::nullopt, -1, Found::Absent, Found::Absent},
        {"a line that has gone", "file", LeftLineState::Gone, -1, Found::Absent, Found::Absent},
        {"a line that cannot be told about now", "file", LeftLineState::Unknown, -1, Found::Ours, Found::Ours},
        {"a line up, kept", "file", LeftLineState::Up, 1, Found::Ours, Found::Absent},
        {"a line up, disconnected", "file", LeftLineState::Up, 0, Found::Ours, Found::Absent},
        {"a line up, no marker (an older korrin's)", "", LeftLineState::Up, 1, Found::Absent, Found::Absent},
        {"a link for a marker, nothing left up", "link", std::nullopt, -1, Found::Absent, Found::Absent},
        {"a folder for a marker, nothing left up", "folder", std::nullopt, -1, Found::Absent, Found::Absent},
        {"a folder for a marker, a line up", "folder", LeftLineState::Up, 1, Found::Odd, Found::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        // The marker is placed before the program starts, so the start finds it there.
        place(c.marker);
        if (c.line) {
            addRow(leftRow(pppdLine(101), QStringLiteral("MyConnection")));
            t->dialer.leftStates = {{QStringLiteral("101"), *c.line}};
        }

        startMarked();
        processEvents();
        // Gone or nothing left removes the mark at start; an unknown line keeps it; a line still
        // up keeps it until its question is answered.
        EXPECT_EQ(look(), c.afterStart);
        if (c.answer >= 0) {
            ASSERT_EQ(t->ui.questions.size(), 1);
            ASSERT_TRUE(t->ui.answerQuestion(c.answer));
            processEvents();
        } else {
            EXPECT_TRUE(t->ui.questions.isEmpty());
        }
        EXPECT_EQ(look(), c.afterAnswer);
        // Nothing is still under way once the case is dealt with.
        EXPECT_EQ(program->leftLines().busy(), 0);
        if (QByteArray(c.marker) == "link") {
            EXPECT_EQ(read(elsewhere()), "someone else's") << "the link was followed";
        }
        if (QByteArray(c.marker) == "folder") {
            // Put aside whole, not emptied.
            const QStringList aside =
                QDir(dir.path()).entryList({QStringLiteral("history.sqlite.leftup.damaged-*")}, QDir::Dirs);
            ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
            // The file inside the folder moved aside still holds its text.
            EXPECT_EQ(read(dir.filePath(aside[0] + QStringLiteral("/inside"))), "kept");
        }
    }
}

TEST(LeftLineRules, ReasonsAndQuestion)
{
    const QString left = QStringLiteral("korrin ended with the line up");
    const struct {
        QString reason;
        LeftLineEnd end;
        QString why;
        QString expected;
    } cases[] = {
        {left, LeftLineEnd::Gone, {}, left + QStringLiteral("; it had ended by the next start")},
        {left, LeftLineEnd::Kept, {}, left + QStringLiteral("; kept up at the next start")},
        {left, LeftLineEnd::HungUp, {}, left + QStringLiteral("; hung up at the next start")},
        {left, LeftLineEnd::NotHungUp, QStringLiteral("it did not end"),
         left + QStringLiteral("; it could not be hung up at the next start: it did not end")},
        {left, LeftLineEnd::NotHungUp, {}, left + QStringLiteral("; it could not be hung up at the next start")},
        {{}, LeftLineEnd::Kept, {}, QStringLiteral("kept up at the next start")},
    };
    // settledReason puts "; " and the outcome after the reason, and ": " and the why after that
    // when there is one; with no reason the outcome stands alone.
    for (const auto& c : cases)
        EXPECT_EQ(settledReason(c.reason, c.end, c.why), c.expected) << c.expected.toStdString();

    LinkFacts facts;
    // Default facts give the plain "left up" reason; a failed outcome gives the "still being
    // dialled" one.
    EXPECT_EQ(leftReason(facts), left);
    facts.outcome = QStringLiteral("failed");
    EXPECT_EQ(leftReason(facts), QStringLiteral("korrin ended while the line was still being dialled"));

    // With no entry the question carries no parentheses after the time.
    HistoryRecord r = leftRow(pppdLine(1), QString());
    EXPECT_EQ(leftLineQuestion(r),
              QStringLiteral("A connection korrin started on 2026-12-15 at 21:05 is still up.\n\nkorrin ended without "
                             "hanging it up: its units were not booked, and nothing ends it at its planned time."));
    // With the start cleared, the question uses the end instead: 21:05 plus 300 s is 21:10.
    r.start = QDateTime();
    // The entry is shown in parentheses as it is, whatever characters it holds.
    r.entry = QStringLiteral("\u20260123");
    EXPECT_TRUE(leftLineQuestion(r).startsWith(QStringLiteral("A connection korrin started on 2026-12-15 at 21:10 (\u20260123)")))
        << "without a start, the end";

    // What finds the line again goes into the row and comes back out whole.
    for (const LeftLine& l : {pppdLine(55), nmLine(QStringLiteral("u-9"))}) {
        HistoryRecord h;
        h.dialer = l.dialer;
        h.line = historyLineOf(l);
        const LeftLine back = leftLineOf(h);
        EXPECT_EQ(back.dialer, l.dialer);
        EXPECT_EQ(back.process, l.process);
        EXPECT_EQ(back.uuid, l.uuid);
        EXPECT_EQ(back.activePath, l.activePath);
    }
}

} // namespace
} // namespace korrin::test
