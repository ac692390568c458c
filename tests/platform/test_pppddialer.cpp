/*
 * Tests PppdDialer against a fake pppd script copied from beside this source into a temporary bin
 * folder placed first on PATH. The fake records what it got in files named by its own pid under
 * FAKE_PPPD_DIR: its arguments, the password read from the descriptor, its environment and the
 * signal that ended it. Each test sets texts on the dialer, dials, waits for the argument record,
 * then checks the records and the process state after hanging up. EnvGuard members put PATH and
 * the two fake variables back after each test, and TearDown hangs up so no fake outlives its test.
 */
#include "pppddialer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/wait.h>

using namespace korrin;

namespace {

// Polls done until it holds or the deadline passes, returning false on timeout. Between polls it
// pumps events for up to 10 ms and then sleeps 5 ms, so the dialer can notice a pppd that ends
// while the test waits.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Neither running nor left as a zombie.
bool gone(pid_t pid)
{
    // Signal 0 sends nothing and only checks the pid. A zombie still answers it, so ESRCH comes
    // only once the process has also been reaped.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// A missing or unreadable record reads as an empty array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Remembers whether the variable was set at all, not just its value, so the destructor can unset
// it again rather than set it empty.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Holds a space, both quote marks and $(x), and the password record must come back byte for byte.
const QString kPassword = QStringLiteral("s3cr3t p'a\"ss$(x)");

class PppdDialerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        bin = tmp.filePath(QStringLiteral("bin"));
        rec = tmp.filePath(QStringLiteral("rec"));
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(rec));
        // The fake is found through __FILE__, so it must sit next to this source file.
        const QString fake = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fake-pppd");
        ASSERT_TRUE(QFile::copy(fake, bin + QStringLiteral("/pppd"))) << fake.toStdString();
        QFile::setPermissions(bin + QStringLiteral("/pppd"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // bin comes first, so the fake is found before any system pppd.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
        qputenv("FAKE_PPPD_DIR", rec.toLocal8Bit());
        // An unset mode gives the fake's ordinary behaviour; the stubborn and exit tests set their
        // own.
        qunsetenv("FAKE_PPPD_MODE");
        dialer.fallbackDirs.clear();   // never reach a real pppd
        dialer.pluginOnCommandLine = false;
        dialer.termWaitMs = 5000;
    }
    void TearDown() override { dialer.call(dial::HangUp); }

    // A record lives at rec/<pid>.<kind>; for example, pid 4242 and kind "args" give
    // rec/4242.args.
    QString file(pid_t pid, const char* kind) const
    {
        return rec + QStringLiteral("/%1.%2").arg(pid).arg(QLatin1String(kind));
    }
    bool ready(pid_t pid) const { return QFile::exists(file(pid, "args")); }

    // Dials and returns the arguments the fake pppd got.
    QStringList dialAndRead()
    {
        // Splitting on newlines leaves an empty last item after the final newline, which is
        // dropped: "call\nwork\n" gives {"call", "work"}.
        dialer.call(dial::Dial);
        const pid_t pid = dialer.pid();
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(waitUntil([&] { return ready(pid); }));
        QStringList lines = QString::fromUtf8(readAll(file(pid, "args"))).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Declared first, so these are destroyed last, after the dialer and the temporary folder.
    EnvGuard pathGuard{"PATH"}, dirGuard{"FAKE_PPPD_DIR"}, modeGuard{"FAKE_PPPD_MODE"};
    QTemporaryDir tmp;
    QString bin, rec;
    PppdDialer dialer;
};

// The expected arguments are call, the peer, nodetach, user, optionally the plugin, then
// passwordfd followed by one descriptor number. The password may appear only in the password
// record, never in the arguments or the environment.
TEST_F(PppdDialerTest, EntryNameDialsPeerWithPasswordThroughDescriptorOnly)
{
    for (const bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plugin on command line" : "plugin from peer file");
        dialer.pluginOnCommandLine = plugin;
        dialer.setText(dial::EntryName, QStringLiteral("my isp"));
        dialer.setText(dial::UserName, QStringLiteral("bob"));
        dialer.setText(dial::Password, kPassword);
        const QStringList args = dialAndRead();
        const pid_t pid = dialer.pid();

        QStringList expected{"call", "my isp", "nodetach", "user", "bob"};
        if (plugin)
            expected << "plugin" << "passwordfd.so";
        expected << "passwordfd";
        // The extra item is the descriptor number after passwordfd, checked only as numeric
        // because its value can vary.
        ASSERT_EQ(args.size(), expected.size() + 1) << args.join(u' ').toStdString();
        EXPECT_EQ(args.mid(0, expected.size()), expected);
        bool numeric = false;
        args.last().toInt(&numeric);
        EXPECT_TRUE(numeric) << args.last().toStdString();

        EXPECT_EQ(QString::fromUtf8(readAll(file(pid, "password"))), kPassword);
        EXPECT_FALSE(readAll(file(pid, "args")).contains("s3cr3t"));
        EXPECT_FALSE(readAll(file(pid, "env")).contains("s3cr3t"));
        dialer.call(dial::HangUp);
    }
}

// A number is dialled through the provider peer with a chat command carrying the number in single
// quotes. The domain is joined to the user with a backslash: CORP and bob give CORP\bob.
TEST_F(PppdDialerTest, PhoneNumberGoesThroughProviderWithDomainLogin)
{
    dialer.setText(dial::PhoneNumber, QStringLiteral("+49 (30) 123-45,W*#p"));
    dialer.setText(dial::UserName, QStringLiteral("bob"));
    dialer.setText(dial::Password, QString());
    dialer.setText(dial::Domain, QStringLiteral("CORP"));
    // An empty password leaves pppd to its secrets files: no descriptor at all.
    EXPECT_EQ(dialAndRead(),
              (QStringList{"call", "provider", "connect",
                           "/usr/sbin/chat -v -f /etc/chatscripts/provider -T '+49 (30) 123-45,W*#p'",
                           "nodetach", "user", "CORP\\bob"}));
}

// Texts stay set until changed, and whichever of entry name and phone number was set last picks
// the peer. Clearing the domain brings back the plain user name.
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
    EXPECT_EQ(QString::fromUtf8(readAll(file(dialer.pid(), "password"))), kPassword);
    dialer.call(dial::HangUp);

    // The later of entry name and number decides what is dialled.
    dialer.setText(dial::PhoneNumber, QStringLiteral("123"));
    EXPECT_EQ(dialAndRead().mid(0, 2), (QStringList{"call", "provider"}));
    dialer.call(dial::HangUp);
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialer.setText(dial::Domain, QString());
    const QStringList last = dialAndRead();
    EXPECT_EQ(last.mid(0, 5), (QStringList{"call", "work", "nodetach", "user", "bob"}));
}

TEST_F(PppdDialerTest, HangUpEndsAndReapsPppdAndIsHarmlessWhenIdle)
{
    dialer.call(dial::HangUp);   // nothing running yet
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();

    // Hang-up is synchronous: the pid is cleared and the process is reaped before the call
    // returns, and the fake records that TERM ended it.
    dialer.call(dial::HangUp);
    EXPECT_EQ(dialer.pid(), 0);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(readAll(file(pid, "signal")).trimmed(), "TERM");
    EXPECT_NO_THROW(dialer.call(dial::HangUp));
}

TEST_F(PppdDialerTest, PppdIgnoringTermIsKilledAfterTheWait)
{
    qputenv("FAKE_PPPD_MODE", "stubborn");
    // The stubborn fake ignores TERM, so only the 100 ms wait followed by a kill can end it.
    dialer.termWaitMs = 100;
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();

    dialer.call(dial::HangUp);
    EXPECT_EQ(dialer.pid(), 0);
    EXPECT_TRUE(gone(pid));
    ::kill(-pid, SIGKILL);   // the fake's own sleeper, left behind by SIGKILL
}

// Dialling while pppd runs ends the old one with TERM before starting the new one, which is still
// running afterwards.
TEST_F(PppdDialerTest, SecondDialEndsTheFirst)
{
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t first = dialer.pid();
    dialAndRead();
    const pid_t second = dialer.pid();

    EXPECT_NE(first, second);
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(readAll(file(first, "signal")).trimmed(), "TERM");
    EXPECT_EQ(::kill(second, 0), 0);
}

TEST_F(PppdDialerTest, PppdEndingByItselfIsReaped)
{
    qputenv("FAKE_PPPD_MODE", "exit");
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    dialAndRead();
    const pid_t pid = dialer.pid();
    // The fake in exit mode ends by itself; the events that waitUntil pumps let the dialer reap it
    // and reset its pid to 0.
    EXPECT_TRUE(waitUntil([&] { return dialer.pid() == 0 && gone(pid); }));
}

TEST_F(PppdDialerTest, DestroyingTheDialerLeavesPppdRunning)
{
    pid_t pid = 0;
    {
        PppdDialer own;
        own.fallbackDirs.clear();
        own.setText(dial::EntryName, QStringLiteral("work"));
        own.call(dial::Dial);
        pid = own.pid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return ready(pid); }));
    }
    int status = 0;
    // A return of 0 means the child is still running, unreaped, and was not signalled when its
    // dialer was destroyed.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);   // still running
    EXPECT_FALSE(QFile::exists(file(pid, "signal")));
    ::kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
}

// Entry names that look like paths or options, or that are empty or contain a newline, are
// refused. So are numbers with shell characters or quotes, an empty number, a newline or carriage
// return in a user name or domain, and an oversized password. Each case uses a fresh dialer that
// throws DialError and has pid 0.
TEST_F(PppdDialerTest, HostileOrUnusableValuesFailTheDialAndStartNothing)
{
    struct Case { int id; QString value; };
    const Case cases[] = {
        {dial::EntryName, "../x"}, {dial::EntryName, "-x"}, {dial::EntryName, "a/b"},
        {dial::EntryName, ""}, {dial::EntryName, "x\n"}, {dial::EntryName, ".."},
        {dial::PhoneNumber, "123;rm -rf /"}, {dial::PhoneNumber, "1`id`"},
        {dial::PhoneNumber, "1$(id)"}, {dial::PhoneNumber, "1\""}, {dial::PhoneNumber, "1'"},
        {dial::PhoneNumber, "1|x"}, {dial::PhoneNumber, "1\\n"}, {dial::PhoneNumber, "1&x"},
        {dial::PhoneNumber, ""},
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
        EXPECT_THROW(d.call(dial::Dial), DialError);
        EXPECT_EQ(d.pid(), 0);
    }
    PppdDialer none;   // neither entry name nor number ever set
    none.fallbackDirs.clear();
    EXPECT_THROW(none.call(dial::Dial), DialError);
    // An empty record folder shows that no case ever started the fake.
    EXPECT_TRUE(QDir(rec).entryList(QDir::Files).isEmpty());
}

TEST_F(PppdDialerTest, PppdIsLookedUpOnPathThenInFallbackDirs)
{
    qputenv("PATH", "/usr/bin:/bin");
    dialer.setText(dial::EntryName, QStringLiteral("work"));
    EXPECT_THROW(dialer.call(dial::Dial), DialError);
    EXPECT_EQ(dialer.pid(), 0);

    // The fallback folders are tried in order: the missing one is passed over and the fake in bin
    // is used.
    dialer.fallbackDirs = {tmp.filePath("nowhere"), bin};
    EXPECT_EQ(dialAndRead().mid(0, 2), (QStringList{"call", "work"}));
}

// Each accepted call is recorded as "set <member> <value>" or "call <member>". With showSecrets
// off, the password is recorded as <secret>. failAt makes that member throw, and a failed call is
// left out of the record.
TEST(RecordingDialer, RecordsMembersAndFailsWhereTold)
{
    RecordingDialer d;
    d.setText(dial::EntryName, QStringLiteral("My Connection"));
    d.setText(dial::Password, QStringLiteral("pw"));
    d.showSecrets = false;
    d.setText(dial::Password, QStringLiteral("pw"));
    d.call(dial::Dial);
    d.failAt = dial::UserName;
    EXPECT_THROW(d.setText(dial::UserName, QStringLiteral("bob")), DialError);
    d.failAt = dial::Dial;
    EXPECT_THROW(d.call(dial::Dial), DialError);
    EXPECT_EQ(d.calls, (QStringList{"set 5 My Connection", "set 3 pw", "set 3 <secret>", "call 11"}));
}

} // namespace
