// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/pppd/pppddialer.h"
#include "fakes/recordingdialer.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/wait.h>

using namespace korrin;
using korrin::test::waitUntil;

namespace {

// Neither running nor left as a zombie.
bool gone(pid_t pid)
{
    // Signal 0 sends nothing and only checks that the pid exists; a zombie still exists, so this
    // is true only after the process has also been reaped.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}


// Saves an environment variable on construction and puts it back on destruction, restoring it if
// it was set and unsetting it if it was not.
class EnvGuard {
public:
    // qgetenv gives an empty value both for an unset variable and for an empty one, so had_ is
    // what tells the two apart.
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Spaces, both quote kinds, a dollar sign and parentheses, so any shell or argument quoting that
// mangles the password shows up.
const QString kPassword = QStringLiteral("s3cr3t p'a\"ss$(x)");

class PppdDialerTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary tree: bin holds a copy of the fake pppd, and rec is where
    // the fake writes its pid-named records.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        bin = tmp.filePath(QStringLiteral("bin"));
        rec = tmp.filePath(QStringLiteral("rec"));
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(rec));
        const QString fake = QStringLiteral(KORRIN_TEST_DIAL_DIR "/fake-pppd");
        // QFile::copy refuses to overwrite, which is fine here because the temporary directory is
        // new for every test.
        ASSERT_TRUE(QFile::copy(fake, bin + QStringLiteral("/pppd"))) << fake.toStdString();
        // Marks the copy executable by its owner so the dialer can start it from PATH.
        QFile::setPermissions(bin + QStringLiteral("/pppd"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fake's bin comes first, and the system directories stay on PATH so the fake's own
        // tools still resolve.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
        qputenv("FAKE_PPPD_DIR", rec.toLocal8Bit());
        // Tests that want another behaviour set the mode themselves; clearing it here keeps one
        // test's mode from leaking into the next.
        qunsetenv("FAKE_PPPD_MODE");
        dialer.fallbackDirs.clear();   // never reach a real pppd
        // With the plugin left to the peer file, the expected argument lists omit "plugin
        // passwordfd.so" unless a case turns it on.
        dialer.pluginOnCommandLine = false;
        // Gives a pppd that honours TERM plenty of time before the dialer escalates.
        dialer.termWaitMs = 5000;
    }
    // Hangs up whatever a test left dialled, so no fake pppd outlives its test; a hang-up with
    // nothing running is itself tested as harmless.
    void TearDown() override { dialer.call(dial::HangUp); }

    QString file(pid_t pid, const char* kind) const
    {
        // Record files are named after the fake's pid, for example rec/1234.args or
        // rec/1234.signal.
        return rec + QStringLiteral("/%1.%2").arg(pid).arg(QLatin1String(kind));
    }
    // The fake writes its args file once it has started, so that file's existence serves as the
    // started signal.
    bool ready(pid_t pid) const { return QFile::exists(file(pid, "args")); }

    // Dials and returns the arguments the fake pppd got.
    QStringList dialAndRead()
    {
        dialer.call(dial::Dial);
        const pid_t pid = dialer.pid();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(waitUntil([&] { return ready(pid); }));
        // One argument per line; the trailing newline leaves an empty last element, which the next
        // lines drop.
        QStringList lines = QString::fromUtf8(fileBytes(file(pid, "args"))).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Dials "work" with a dialer of its own, gone on return, and gives the
    // pid of the pppd it started; with waitForStart, once that pppd has
    // started, before the dialer goes.
    pid_t dialAndLeave(bool waitForStart) const
    {
        // A local dialer, destroyed on return, so tests can see what happens to pppd once its
        // dialer is gone.
        PppdDialer own;
        own.fallbackDirs.clear();
        own.setText(dial::EntryName, QStringLiteral("work"));
        own.call(dial::Dial);
        const pid_t pid = own.pid();
        if (waitForStart && pid > 0) {
            // Without waitForStart the dialer may be destroyed before the fake has written
            // anything.
            EXPECT_TRUE(waitUntil([&] { return ready(pid); }));
        }
        return pid;
    }

    // Declared before tmp and dialer, so they are destroyed last and the environment is put back
    // only after the dialer is gone.
    EnvGuard pathGuard{"PATH"}, dirGuard{"FAKE_PPPD_DIR"}, modeGuard{"FAKE_PPPD_MODE"};
    QTemporaryDir tmp;
    QString bin, rec;
    PppdDialer dialer;
};

TEST_F(PppdDialerTest, EntryNameDialsPeerWithPasswordThroughDescriptorOnly)
{
    // Each case gives the password handed to the dialer and the exact bytes the fake must read
    // from the descriptor.
    const struct {
        bool plugin;
        QString password;
        QByteArray bytes; // what pppd reads
    } cases[] = {
        {false, kPassword, kPassword.toUtf8()},
        {true, kPassword, kPassword.toUtf8()},
        // A legacy stored byte that is not UTF-8 (the store hands it over as
        // one character standing for it) reaches pppd as that byte.
        {false, QStringLiteral("p") + QChar(0xDCE4) + QStringLiteral("ss s3cr3t \u00E9"),
         "p\xE4ss s3cr3t \xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin ? "plugin on command line" : "plugin from peer file");
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // The same dialer is reused across cases, so each case sets every field before dialling.
        dialer.pluginOnCommandLine = c.plugin;
        dialer.setText(dial::EntryName, QStringLiteral("my isp"));
        dialer.setText(dial::UserName, QStringLiteral("bob"));
        dialer.setText(dial::Password, c.password);
        const QStringList args = dialAndRead();
        const pid_t pid = dialer.pid();

        QStringList expected{"call", "my isp", "nodetach", "up_sdnotify", "user", "bob"};
        if (c.plugin)
            expected << "plugin" << "passwordfd.so";
        expected << "passwordfd";
        // Exactly one argument beyond the expected ones: the descriptor number that follows
        // "passwordfd".
        ASSERT_EQ(args.size(), expected.size() + 1) << args.join(u' ').toStdString();
        EXPECT_EQ(args.mid(0, expected.size()), expected);
        bool numeric = false;
        // toInt clears numeric when the last argument is not a whole number.
        args.last().toInt(&numeric);
        EXPECT_TRUE(numeric) << args.last().toStdString();

        // The password reaches pppd only through the descriptor; the next two lines check that it
        // appears neither in its arguments nor in its environment.
        EXPECT_EQ(fileBytes(file(pid, "password")), c.bytes);
        EXPECT_FALSE(fileBytes(file(pid, "args")).contains("s3cr3t"));
        EXPECT_FALSE(fileBytes(file(pid, "env")).contains("s3cr3t"));
        dialer.call(dial::HangUp);
    }
}

TEST_F(PppdDialerTest, PhoneNumberGoesThroughProviderWithDomainLogin)
{
    // Commas, star, hash and parentheses must survive as one single-quoted argument to chat, as
    // the expected list shows.
    dialer.setText(dial::PhoneNumber, QStringLiteral("+49 (30) 123-45,W*#p"));
    dialer.setText(dial::UserName, QStringLiteral("bob"));
    dialer.setText(dial::Password, QString());
    dialer.setText(dial::Domain, QStringLiteral("CORP"));
    // An empty password leaves pppd to its secrets files: no descriptor at all.
    EXPECT_EQ(dialAndRead(),
              (QStringList{"call", "provider", "connect",
                           "/usr/sbin/chat -v -f /etc/chatscripts/provider -T '+49 (30) 123-45,W*#p'",
                           "nodetach", "up_sdnotify", "user", "CORP\\bob"}));
}

TEST_F(PppdDialerTest, PropertiesKeepTheirValuesAcrossDials)
{
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialer.setText(dial::UserName, QStringLiteral("bob"));
    dialer.setText(dial::Password, kPassword);
    dialer.setText(dial::Domain, QStringLiteral("CORP"));
    const QStringList first = dialAndRead();
    dialer.call(dial::HangUp);

    // Nothing set: the same dial again, password included.
    EXPECT_EQ(dialAndRead(), first);
    EXPECT_EQ(QString::fromUtf8(fileBytes(file(dialer.pid(), "password"))), kPassword);
    dialer.call(dial::HangUp);

    // The later of entry name and number decides what is dialled.
    dialer.setText(dial::PhoneNumber, QStringLiteral("123"));
    EXPECT_EQ(dialAndRead().mid(0, 2), (QStringList{"call", "provider"}));
    dialer.call(dial::HangUp);
    // Setting the entry name again switches back; clearing the domain drops the "CORP\" prefix, so
    // the user goes out as plain bob.
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialer.setText(dial::Domain, QString());
    const QStringList last = dialAndRead();
    EXPECT_EQ(last.mid(0, 6), (QStringList{"call", "work", "nodetach", "up_sdnotify", "user", "bob"}));
}

TEST_F(PppdDialerTest, HangUpEndsAndReapsPppdAndIsHarmlessWhenIdle)
{
    // Runs before any dial to show a hang-up with nothing running does not throw.
    dialer.call(dial::HangUp);   // nothing running yet
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();

    dialer.call(dial::HangUp);
    // The dialer forgets the pid at once, while ending() counts pppds asked to end but not yet
    // reaped.
    EXPECT_EQ(dialer.pid(), 0);
    EXPECT_TRUE(waitUntil([&] { return gone(pid) && dialer.ending() == 0; }));
    // The fake records the name of the signal it received, so TERM here means it was asked
    // politely.
    EXPECT_EQ(fileBytes(file(pid, "signal")).trimmed(), "TERM");
    EXPECT_NO_THROW(dialer.call(dial::HangUp));
}

TEST_F(PppdDialerTest, PppdIgnoringTermIsKilledAfterTheWait)
{
    // In stubborn mode the fake ignores TERM, so only the KILL after termWaitMs ends it.
    qputenv("FAKE_PPPD_MODE", "stubborn");
    dialer.termWaitMs = 100;
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();

    dialer.call(dial::HangUp);
    // The hang-up did not wait for it: it is still there, being ended.
    EXPECT_EQ(dialer.pid(), 0);
    // A return of 0 from kill with signal 0 means the process still exists, since HangUp returns
    // without waiting.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(dialer.ending(), 1);
    EXPECT_TRUE(waitUntil([&] { return gone(pid) && dialer.ending() == 0; }));
    ::kill(-pid, SIGKILL);   // the fake's own sleeper, left behind by SIGKILL
}

TEST_F(PppdDialerTest, SecondDialEndsTheFirst)
{
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t first = dialer.pid();
    // Dialling while a pppd runs starts a new one and asks the old one to end with TERM.
    dialAndRead();
    const pid_t second = dialer.pid();

    EXPECT_NE(first, second);
    EXPECT_TRUE(waitUntil([&] { return gone(first); }));
    EXPECT_EQ(fileBytes(file(first, "signal")).trimmed(), "TERM");
    EXPECT_EQ(::kill(second, 0), 0);
}

TEST_F(PppdDialerTest, PppdEndingByItselfIsReaped)
{
    // In exit mode the fake ends on its own; the dialer notices, reaps it and its pid drops to 0.
    qputenv("FAKE_PPPD_MODE", "exit");
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();
    EXPECT_TRUE(waitUntil([&] { return dialer.pid() == 0 && gone(pid); }));
}

TEST_F(PppdDialerTest, DestroyingTheDialerLeavesPppdRunning)
{
    // The dialer is destroyed without a hang-up, and pppd must keep running, untouched by any
    // signal.
    const pid_t pid = dialAndLeave(true);
    ASSERT_GT(pid, 0);
    int status = 0;
    // The test process is pppd's parent, so WNOHANG returns 0 while the child is still running.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);   // still running
    EXPECT_FALSE(QFile::exists(file(pid, "signal")));
    ::kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
}

// The kill timer ends with the program, so what it would have done is done
// as the dialer goes: a pppd asked to hang up does not outlive korrin, the
// pppd of the current dial does.
TEST_F(PppdDialerTest, APppdHungUpIsEndedWhenTheDialerGoesAndTheCurrentOneIsNot)
{
    struct Case {
        const char* mode;
        int exitWaitMs;      // the polite one has all the time it needs
        bool endsBySigterm;
    } cases[] = {{"", 10000, true}, {"stubborn", 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        qputenv("FAKE_PPPD_MODE", c.mode);
        pid_t hungUp = 0, current = 0;
        {
            PppdDialer own;
            own.fallbackDirs.clear();
            // Long enough that the kill timer never fires inside this scope, so any ending seen
            // comes from the destructor.
            own.termWaitMs = 600000;   // the timer is not what ends it
            // exitWaitMs bounds how long destruction waits for a pppd being ended; for the
            // stubborn case 100 ms runs out and the process gets KILL.
            own.exitWaitMs = c.exitWaitMs;
            own.setText(dial::EntryName, QStringLiteral("work"));
            own.call(dial::Dial);
            hungUp = own.pid();
            ASSERT_TRUE(waitUntil([&] { return ready(hungUp); }));
            own.call(dial::Dial);      // ends the first, as a hang-up does
            current = own.pid();
            // Exactly one pppd, the first, is being ended when the dialer goes.
            ASSERT_EQ(own.ending(), 1);
        }
        EXPECT_TRUE(gone(hungUp)) << "ended and reaped by the time the dialer has gone";
        EXPECT_EQ(QFile::exists(file(hungUp, "signal")), c.endsBySigterm);
        ASSERT_TRUE(waitUntil([&] { return ready(current); }));
        int status = 0;
        EXPECT_EQ(waitpid(current, &status, WNOHANG), 0) << "the current pppd keeps running";
        EXPECT_FALSE(QFile::exists(file(current, "signal")));
        ::kill(-current, SIGKILL);
        waitpid(current, &status, 0);
        ::kill(-hungUp, SIGKILL);   // the fake's own sleeper, left behind by SIGKILL
    }
}

// What a dialer of an earlier korrin left up is found again by its process,
// pinned by boot and start time: the very pppd is up and is ended (TERM,
// then KILL for one that ignores it); a process that merely has its number
// is neither taken for it nor signalled.
TEST_F(PppdDialerTest, ALeftPppdIsFoundAndEndedAndNoOtherProcessIsTouched)
{
    const struct {
        const char* what;
        const char* mode;
        // Adding 1 to the recorded start time makes the same pid look like a different process
        // that reused the number.
        int startedBy;   // added to the start time: another process with the number
        const char* boot;
        // state is what probeLeftLine must answer; ended and bySigterm are what endLeftLine must
        // bring about.
        LeftLineState state;
        bool ended;
        bool bySigterm;
    } cases[] = {
        {"the pppd left up", "", 0, nullptr, LeftLineState::Up, true, true},
        {"the pppd left up, ignoring SIGTERM", "stubborn", 0, nullptr, LeftLineState::Up, true, false},
        {"its number, another start time", "", 1, nullptr, LeftLineState::Gone, false, false},
        {"its number, another boot", "", 0, "0b5e1d7c-0000-4000-8000-000000000000", LeftLineState::Gone, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("FAKE_PPPD_MODE", c.mode);
        LeftLine line;
        {
            PppdDialer own;
            own.fallbackDirs.clear();
            // No line is recorded before any dial.
            EXPECT_TRUE(own.leftLine().isEmpty()) << "a line before any dial";
            own.setText(dial::EntryName, QStringLiteral("work"));
            own.call(dial::Dial);
            ASSERT_TRUE(waitUntil([&] { return ready(own.pid()); }));
            line = own.leftLine();
            ASSERT_EQ(line.process.pid, qint64(own.pid()));
        }
        const pid_t pid = pid_t(line.process.pid);
        EXPECT_EQ(line.dialer, QStringLiteral("pppd"));
        EXPECT_GE(line.process.started, 0);
        EXPECT_FALSE(line.process.boot.isEmpty());
        // Tampers with the recorded mark to imitate a different process or boot behind the same
        // pid.
        line.process.started += c.startedBy;
        if (c.boot)
            line.process.boot = QString::fromLatin1(c.boot);

        std::optional<LeftLineState> state;
        dialer.probeLeftLine(line, [&](LeftLineState s) { state = s; });
        // Both answers come back asynchronously through the callback, never from inside the call;
        // waitUntil gives them time to arrive.
        EXPECT_FALSE(state) << "answered from inside the call";
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
        EXPECT_EQ(*state, c.state);

        dialer.termWaitMs = 300;
        std::optional<QString> why;
        dialer.endLeftLine(line, [&](const QString& w) { why = w; });
        EXPECT_FALSE(why) << "answered from inside the call";
        ASSERT_TRUE(waitUntil([&] { return why.has_value(); }));
        // An empty reason from endLeftLine means the ending succeeded or nothing had to be done.
        EXPECT_EQ(*why, QString()) << why->toStdString();
        // The test is its parent, so it stays as a zombie until waited for here.
        siginfo_t info{};
        // WNOWAIT looks at the child's exit without reaping it, so the waitpid below can still
        // reap it; si_pid matches only once the child has exited.
        const bool exited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        EXPECT_EQ(exited, c.ended);
        EXPECT_EQ(QFile::exists(file(pid, "signal")), c.bySigterm);
        if (c.ended) {
            state.reset();
            dialer.probeLeftLine(line, [&](LeftLineState s) { state = s; });
            ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
            // Once the pppd is ended, the same line must probe as Gone.
            EXPECT_EQ(*state, LeftLineState::Gone) << "up after it was ended";
        }
        ::kill(-pid, SIGKILL);   // the fake and its sleeper
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// The very process a row names, but no pppd: not taken for the line, not
// signalled.
TEST_F(PppdDialerTest, ALeftLineThatNamesAnotherProgramIsNotTouched)
{
    // The pipe keeps the child alive: it blocks reading until the parent closes the write end, and
    // read returns 0 only then.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t other = test::spawnChild([&] {
        ::close(hold[1]);
        char c = 0;
        return ::read(hold[0], &c, 1) == 0 ? 0 : 1;
    });
    ::close(hold[0]);
    LeftLine line;
    line.dialer = QStringLiteral("pppd");
    // The mark names the live child, which is not a pppd, yet the line claims the pppd dialer.
    line.process = ProcessMark::of(other);
    ASSERT_TRUE(line.process.isSameRunning());
    std::optional<LeftLineState> state;
    dialer.probeLeftLine(line, [&](LeftLineState s) { state = s; });
    ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
    EXPECT_EQ(*state, LeftLineState::Gone);
    std::optional<QString> why;
    dialer.endLeftLine(line, [&](const QString& w) { why = w; });
    ASSERT_TRUE(waitUntil([&] { return why.has_value(); }));
    // A predicate that never holds just waits 300 ms, giving any late signal time to land before
    // the check.
    waitUntil([] { return false; }, 300);
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "another program was signalled";
    ::close(hold[1]);
    // Exit code 0 shows the child ended through end-of-file and was not killed by a signal.
    EXPECT_EQ(test::childExitCode(other), 0);
}

// Which values are refused, and in what words, is test_pppdrules.cpp's; here
// each member's refusal stops the dial before anything starts.
TEST_F(PppdDialerTest, HostileOrUnusableValuesFailTheDialAndStartNothing)
{
    // Each case pairs a member id with one bad value for it; the rest of the dial is valid.
    struct Case { int id; QString value; };
    const Case cases[] = {
        {dial::EntryName, "../x"}, {dial::PhoneNumber, "1$(id)"},
        {dial::UserName, "bob\nnoauth"}, {dial::Domain, "CORP\r"},
        // more than the pipe holds: refused rather than blocking on the write
        {dial::Password, QString(70000, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.value.left(20).toStdString());
        PppdDialer d;
        d.fallbackDirs.clear();
        d.setText(dial::EntryName, QStringLiteral("work"));
        d.setText(dial::UserName, QStringLiteral("bob"));
        d.setText(c.id, c.value);
        // The refusal comes from the dial itself, and no pppd is left behind.
        EXPECT_THROW(d.call(dial::Dial), DialError);
        EXPECT_EQ(d.pid(), 0);
    }
    // With neither an entry name nor a number set there is nothing to dial.
    PppdDialer none;   // neither entry name nor number ever set
    none.fallbackDirs.clear();
    EXPECT_THROW(none.call(dial::Dial), DialError);
    // An empty record directory shows that no fake ever ran in any case above.
    EXPECT_TRUE(QDir(rec).entryList(QDir::Files).isEmpty());
}

TEST_F(PppdDialerTest, PppdIsLookedUpOnPathThenInFallbackDirs)
{
    // With bin off PATH and fallbackDirs cleared, no pppd can be found.
    qputenv("PATH", "/usr/bin:/bin");
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    EXPECT_THROW(dialer.call(dial::Dial), DialError);
    EXPECT_EQ(dialer.pid(), 0);

    // The first directory does not exist and is skipped; pppd is found in the second.
    dialer.fallbackDirs = {tmp.filePath("nowhere"), bin};
    EXPECT_EQ(dialAndRead().mid(0, 2), (QStringList{"call", "work"}));
}

TEST(RecordingDialer, RecordsMembersAndFailsWhereTold)
{
    RecordingDialer d;
    d.setText(dial::EntryName, QStringLiteral("My Connection"));
    d.setText(dial::Password, QStringLiteral("pw"));
    // With showSecrets off, a password is recorded as "<secret>"; the expected list shows both
    // forms.
    d.showSecrets = false;
    d.setText(dial::Password, QStringLiteral("pw"));
    d.call(dial::Dial);
    d.failAt = dial::UserName;
    EXPECT_THROW(d.setText(dial::UserName, QStringLiteral("bob")), DialError);
    d.failAt = dial::Dial;
    EXPECT_THROW(d.call(dial::Dial), DialError);
    // Calls that throw because of failAt do not appear in the list, so four entries remain from
    // six calls.
    EXPECT_EQ(d.calls, (QStringList{"set 5 My Connection", "set 3 pw", "set 3 <secret>", "call 11"}));
}

// --- link states -----------------------------------------------------------

QString shown(const LinkStatus& s)
{
    // Turns a status into one comparable string per state, covering only the fields each state
    // uses.
    switch (s.state) {
    case LinkState::Idle: return QStringLiteral("idle");
    case LinkState::Dialling: return QStringLiteral("dialling %1").arg(s.target);
    // trimmed keeps a status without interface or address as plain "up" rather than "up" with
    // trailing spaces.
    case LinkState::Up: return QStringLiteral("up %1 %2").arg(s.interfaceName, s.localAddress).trimmed();
    case LinkState::Down: return QStringLiteral("down %1: %2").arg(s.code).arg(s.reason);
    case LinkState::Failed: return QStringLiteral("failed %1: %2").arg(s.code).arg(s.reason);
    }
    return {};
}

// Adds a listener that collects every reported state as text, and a scripted fake whose log lines
// drive those reports.
class PppdLinkTest : public PppdDialerTest {
protected:
    void SetUp() override
    {
        PppdDialerTest::SetUp();
        dialer.setLinkListener([this](const LinkStatus& s) { states << shown(s); });
        dialer.setText(dial::EntryName, QStringLiteral("isp"));
    }
    void script(const QStringList& steps)
    {
        const QString path = tmp.filePath(QStringLiteral("script"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((steps.join(u'\n') + u'\n').toUtf8());
        f.close();
        qputenv("FAKE_PPPD_SCRIPT", path.toLocal8Bit());
    }
    // Dials and waits until pppd has ended and its end was reported.
    QStringList run()
    {
        states.clear();
        dialer.call(dial::Dial);
        const pid_t pid = dialer.pid();
        // Waits until the dialer has noticed the end and the fake has been reaped.
        EXPECT_TRUE(waitUntil([&] { return dialer.pid() == 0 && gone(pid); }));
        // Delivers reports still queued in the event loop before states is read.
        processEvents();
        return states;
    }
    static void processEvents() { QCoreApplication::processEvents(); }

    // Restores FAKE_PPPD_SCRIPT, which the scripted tests set.
    EnvGuard scriptGuard{"FAKE_PPPD_SCRIPT"};
    QStringList states;
};

// Log lines pppd prints while dialling and once addresses are assigned.
const QStringList kDialling{"Serial connection established.", "Using interface ppp0",
                            "Connect: ppp0 <--> /dev/ttyS0"};
const QStringList kUp{"local  IP address 10.64.64.64", "remote IP address 10.112.112.112"};

TEST_F(PppdLinkTest, FakeRunsReportTheirStatesInOrder)
{
    struct Case {
        const char* name;
        bool notify;
        QStringList steps;
        QStringList expected;
    };
    const Case cases[] = {
        {"modem hangs up while dialling", true, kDialling + QStringList{"Modem hangup", "exit 16"},
         {"dialling isp", "failed 16: the modem hung up"}},
        {"connect script fails", true, {"Connect script failed", "exit 8"},
         {"dialling isp", "failed 8: the connect script failed (no answer, busy or no dial tone)"}},
        {"login refused", true, kDialling + QStringList{"PAP authentication failed", "exit 19"},
         {"dialling isp", "failed 19: the login was refused (check user name and password)"}},
        {"up, then the modem hangs up", true,
         kDialling + kUp + QStringList{"up", "sleep 0.2", "Modem hangup", "Connection terminated.",
                                       "Sent 4711 bytes, received 815 bytes.", "exit 16"},
         {"dialling isp", "up ppp0 10.64.64.64", "down 16: the modem hung up"}},
        {"up, then the peer stops answering", true,
         kDialling + kUp + QStringList{"up", "No response to 4 echo-requests", "exit 15"},
         {"dialling isp", "up ppp0 10.64.64.64", "down 15: the other end stopped answering"}},
        // The datagram is the link-up signal: an address line alone is not.
        {"address logged, no datagram", true, kDialling + kUp + QStringList{"exit 15"},
         {"dialling isp", "failed 15: the other end stopped answering"}},
        {"without the datagram option the address line counts", false,
         kDialling + kUp + QStringList{"exit 15"},
         {"dialling isp", "up ppp0 10.64.64.64", "down 15: the other end stopped answering"}},
        {"IPv6 only", true,
         kDialling + QStringList{"local  LL address fe80::1", "remote LL address fe80::2", "up", "exit 0"},
         {"dialling isp", "up ppp0 fe80::1", "down 0: the other end closed the connection"}},
        {"up without any log line", true, {"up", "exit 16"},
         {"dialling isp", "up", "down 16: the modem hung up"}},
        {"pppd says nothing at all", true, {"exit 4"},
         {"dialling isp", "failed 4: this system's kernel has no PPP support"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // notifyLinkUp decides whether the "up" step or an address line marks the link as up, as
        // the last three cases show.
        dialer.notifyLinkUp = c.notify;
        QStringList steps;
        for (const QString& step : c.steps)
            steps << ((step == u"up" || step.startsWith(u"sleep ") || step.startsWith(u"exit ")) ? step
                                                                                               : QStringLiteral("say ") + step);
        script(steps);
        EXPECT_EQ(run(), c.expected);
    }
}

TEST_F(PppdLinkTest, PppdsOwnWordsReachTheReasonAndHostileOutputStaysBounded)
{
    // Set so the echo case can check that the password never reaches the kept lines.
    dialer.setText(dial::Password, kPassword);
    const struct {
        const char* what;
        QStringList steps;
        const char* reason;
    } cases[] = {
        {"its last error joins the exit's sentence",
         {"say Using interface ppp0", "say Couldn't open the /dev/ppp device: No such file or directory",
          "say pppd: You need to create the /dev/ppp device node by", "exit 4"},
         "failed 4: this system's kernel has no PPP support: Couldn't open the /dev/ppp device: No such file or directory"},
        {"an error cut off by its end still counts", {"emit pppd: Can't open options file /etc/ppp/peers/isp", "exit 2"},
         "failed 2: pppd refused its options: Can't open options file /etc/ppp/peers/isp"},
        // show-password and an echo of the password given: neither is kept.
        {"the password echoed", {"password sent [PAP AuthReq id=0x1 user=\"alice\" password=", "password bad option ",
                                 "exit 1"},
         "failed 1: pppd met a fatal error: bad option ********"},
        {"escapes, a bell, invalid UTF-8 and a direction override",
         {"emit \\033[2J\\033[31mCan't \\007open \\342\\200\\256/dev/\\377ttyS0\\r\\n", "exit 7"},
         "failed 7: the serial port could not be opened: Can't \uFFFDopen \uFFFD/dev/\uFFFDttyS0\uFFFD"},
        {"a flood of lines and a huge one before the error",
         {"flood 20000", "long 200000", "say Couldn't set tty to PPP discipline: Invalid argument", "exit 1"},
         "failed 1: pppd met a fatal error: Couldn't set tty to PPP discipline: Invalid argument"},
        {"an error buried under more lines than are kept", {"say Can't create lock file", "flood 25", "exit 1"},
         "failed 1: pppd met a fatal error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.steps);
        const QStringList got = run();
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.last().toStdString(), c.reason);
        // Whatever pppd printed, the kept lines are bounded in number and length and hold no
        // password, control or format characters.
        const QStringList kept = dialer.lastLines();
        EXPECT_LE(kept.size(), 20);
        for (const QString& l : kept) {
            EXPECT_LE(l.size(), 300);
            EXPECT_FALSE(l.contains(kPassword)) << l.toStdString();
            for (QChar ch : l)
                EXPECT_FALSE(ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format) << l.toStdString();
        }
    }
}

TEST_F(PppdLinkTest, HangUpAskedForIsNotReportedAndCountersAreReadWhileUp)
{
    // The interface's counters as sysfs shows them.
    const QString sys = tmp.filePath(QStringLiteral("sys"));
    ASSERT_TRUE(QDir().mkpath(sys + QStringLiteral("/ppp0/statistics")));
    // A fake sysfs tree holding ppp0's byte counters, found through sysNet.
    for (const auto& [name, value] : {std::pair{"tx_bytes", "4711\n"}, std::pair{"rx_bytes", "815\n"}}) {
        QFile f(sys + QStringLiteral("/ppp0/statistics/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value);
    }
    dialer.sysNet = sys;
    script({"say Using interface ppp0", "say local  IP address 10.0.0.2", "up"});
    dialer.call(dial::Dial);
    const pid_t pid = dialer.pid();
    // Counters are unknown until the link is reported up.
    EXPECT_FALSE(dialer.counters().known());   // not up yet
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (QStringList{"dialling isp", "up ppp0 10.0.0.2"}));
    const LinkCounters c = dialer.counters();
    EXPECT_EQ(c.sent, 4711);
    EXPECT_EQ(c.received, 815);

    dialer.call(dial::HangUp);
    // A hang-up clears the counters at once.
    EXPECT_FALSE(dialer.counters().known());
    ASSERT_TRUE(waitUntil([&] { return gone(pid) && dialer.ending() == 0; }));
    processEvents();
    // A requested hang-up adds no down or failed report after "up".
    EXPECT_EQ(states, (QStringList{"dialling isp", "up ppp0 10.0.0.2"}));
}

TEST_F(PppdLinkTest, ANewDialSilencesTheOldOne)
{
    script({"sleep 0.3", "exit 16"});
    dialer.call(dial::Dial);
    const pid_t first = dialer.pid();
    // The second fake runs without the script, so it behaves as the default.
    qunsetenv("FAKE_PPPD_SCRIPT");
    dialer.call(dial::Dial);
    ASSERT_TRUE(waitUntil([&] { return gone(first); }));
    processEvents();
    // The first fake's exit 16 is never reported; only the second dial's "dialling" appears.
    EXPECT_EQ(states, (QStringList{"dialling isp"}));   // the second one's, once
    EXPECT_GT(dialer.pid(), 0);
}

TEST_F(PppdLinkTest, PppdOutlivesKorrinAndKeepsLoggingWithoutDying)
{
    // pppd takes SIGPIPE as fatal; the log pipe loses its reader when korrin
    // ends, and a later log line must not take the line down.
    // The shell of the fake pppd unblocks every signal as it starts, so this
    // stand-in is perl, which leaves the signal mask as it found it.
    QFile perl(bin + QStringLiteral("/pppd"));
    ASSERT_TRUE(perl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // $| = 1 flushes each print at once; the half-second select sleep lets the dialer be destroyed
    // before anything is printed.
    perl.write("#!/usr/bin/perl\n$| = 1;\nselect(undef, undef, undef, 0.5);\n"
               "print \"Modem hangup\\n\";\nprint \"Connection terminated.\\n\";\nexit 16;\n");
    perl.close();
    const pid_t pid = dialAndLeave(false);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exit with status 16 rather than death by SIGPIPE shows that writing to the reader-less
    // log pipe did not kill it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 16);
}

TEST(InterfaceCounters, UnknownForMissingOrHostileNames)
{
    EXPECT_FALSE(interfaceCounters(QString()).known());
    // A name with path components must not be used to build a path.
    EXPECT_FALSE(interfaceCounters(QStringLiteral("../../etc")).known());
    EXPECT_FALSE(interfaceCounters(QStringLiteral("no-such-interface0")).known());
    // This assumes the loopback interface exists on the host.
    EXPECT_TRUE(interfaceCounters(QStringLiteral("lo")).known());
}

TEST(RecordingDialer, PlaysLinkStatesToTheListener)
{
    RecordingDialer d;
    QStringList seen;
    d.setLinkListener([&](const LinkStatus& s) { seen << shown(s); });
    d.play({LinkState::Dialling, "isp", {}, {}, {}, -1});
    d.play({LinkState::Up, "isp", {}, "ppp0", "10.0.0.2", -1});
    // After the listener is cleared, the Down status is played but not seen.
    d.setLinkListener(nullptr);
    d.play({LinkState::Down, "isp", "the modem hung up", {}, {}, 16});
    EXPECT_EQ(seen, (QStringList{"dialling isp", "up ppp0 10.0.0.2"}));
}

} // namespace
