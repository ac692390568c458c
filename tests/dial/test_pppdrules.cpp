// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// pppd's rules without a pppd: what it is given, and what its end, its log
// and its link-up datagram mean. tests/dial/test_pppddialer.cpp runs a fake
// pppd through the dialer; test_realpppd.cpp has the real one take the options.
#include "dial/pppd/pppdrules.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using namespace korrin;

namespace {

// Checks, without running pppd, the pure rules the pppd dialer keeps. pppdRefusal vets a call and
// pppdArguments builds its argument list. pppd's output comes in pipe pieces, which
// takePppdLogLines cuts into lines through a caller-owned carry-over buffer. Each line then goes
// to takePppdLogLine to update a LinkStatus, to pppdShownLine to be shown, and to PppdLastLines to
// be kept. When pppd ends, pppdEnding reads the wait status and pppdReasonWith joins to it the
// line pppdDecisiveLine picks from the kept ones. Every test is a table of cases run in one loop,
// and each failure message names the row.
TEST(PppdRules, EveryEndHasItsCodeAndSentence)
{
    // pppd(8), EXIT STATUS; ended by a signal, the code is 128 and the signal.
    const struct {
        // A raw status as waitpid reports it, built with W_EXITCODE(exit code, signal); a nonzero
        // signal part means pppd was killed rather than exiting.
        int waitStatus;
        // The core-dump flag does not change the code: SIGSEGV with WCOREFLAG still gives 128 + 11
        // = 139.
        int code;
        // Exit codes 0 to 19 each have a sentence of their own; any other code falls back to "pppd
        // ended with status N", as 42 and 255 show.
        const char* reason;
    } cases[] = {
        {W_EXITCODE(0, 0), 0, "the other end closed the connection"},
        {W_EXITCODE(1, 0), 1, "pppd met a fatal error"},
        {W_EXITCODE(2, 0), 2, "pppd refused its options (see the peer file)"},
        {W_EXITCODE(3, 0), 3, "pppd is not setuid root and you are not root"},
        {W_EXITCODE(4, 0), 4, "this system's kernel has no PPP support"},
        {W_EXITCODE(5, 0), 5, "pppd was stopped by a signal"},
        {W_EXITCODE(6, 0), 6, "the serial port is in use by another program"},
        {W_EXITCODE(7, 0), 7, "the serial port could not be opened"},
        {W_EXITCODE(8, 0), 8, "the connect script failed (no answer, busy or no dial tone)"},
        {W_EXITCODE(9, 0), 9, "the pty command could not be run"},
        {W_EXITCODE(10, 0), 10, "the PPP negotiation failed"},
        {W_EXITCODE(11, 0), 11, "the other end failed to authenticate itself"},
        {W_EXITCODE(12, 0), 12, "the line was idle too long"},
        {W_EXITCODE(13, 0), 13, "the connect time limit was reached"},
        {W_EXITCODE(14, 0), 14, "callback was agreed: the other end will call back shortly"},
        {W_EXITCODE(15, 0), 15, "the other end stopped answering"},
        {W_EXITCODE(16, 0), 16, "the modem hung up"},
        {W_EXITCODE(17, 0), 17, "the line is looped back"},
        {W_EXITCODE(18, 0), 18, "the modem init script failed"},
        {W_EXITCODE(19, 0), 19, "the login was refused (check user name and password)"},
        {W_EXITCODE(42, 0), 42, "pppd ended with status 42"},
        {W_EXITCODE(255, 0), 255, "pppd ended with status 255"},
        {W_EXITCODE(0, SIGKILL), 137, "pppd was killed (signal 9)"},
        {W_EXITCODE(0, SIGTERM), 143, "pppd was killed (signal 15)"},
        {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, 139, "pppd was killed (signal 11)"},
    };
    for (const auto& c : cases) {
        // Each status is decoded on its own, so the rows may come in any order.
        const PppdEnding e = pppdEnding(c.waitStatus);
        EXPECT_EQ(e.code, c.code) << "wait status " << c.waitStatus;
        EXPECT_EQ(e.reason, QString::fromUtf8(c.reason)) << "wait status " << c.waitStatus;
    }
}

// A call that names a peer file; every other field keeps PppdCall's defaults.
PppdCall peer(const QString& name)
{
    PppdCall c;
    c.via = PppdCall::Via::Peer;
    c.target = name;
    return c;
}

// A call through the provider peer, whose target is the number that pppdArguments hands to chat.
PppdCall number(const QString& digits)
{
    PppdCall c;
    c.via = PppdCall::Via::Provider;
    c.target = digits;
    return c;
}

// Takes the call by value so that it chains onto peer() or number(); with no domain given, no
// prefix is put before the user name.
PppdCall withLogin(PppdCall c, const QString& login, const QString& domain = QString())
{
    c.login = login;
    c.domain = domain;
    return c;
}

// pppdRefusal answers with an empty string when pppd may be given the call, and otherwise with one
// sentence for each kind of fault, so a row only has to name which sentence it expects.
TEST(PppdRules, WhatPppdCannotBeGivenIsRefusedInWords)
{
    // "." and ".." are refused but "..x" is not, and spaces and non-ASCII letters pass; whitespace
    // other than a space, and U+2028, are refused.
    const QString badPeer = QStringLiteral("the entry name cannot name a pppd peer");
    // Only ASCII digits and the dial characters in the passing rows are accepted: Arabic-Indic
    // digits are refused although they are digits, and so is an empty number.
    const QString badNumber = QStringLiteral("the phone number holds characters a modem does not dial");
    // A space passes, since the login goes to pppd as one argument; a newline, a carriage return,
    // U+0085 and DEL do not.
    const QString badLogin = QStringLiteral("the user name or domain holds a control character");
    const struct {
        PppdCall call;
        QString refusal;   // empty: pppd is given it
    } cases[] = {
        {PppdCall{}, QStringLiteral("neither an entry name nor a phone number is set")},
        // A peer name is a file below /etc/ppp/peers and must not read as an option.
        {peer("../x"), badPeer}, {peer("-x"), badPeer}, {peer("a/b"), badPeer}, {peer(""), badPeer},
        {peer("x\n"), badPeer}, {peer(".."), badPeer}, {peer("."), badPeer},
        {peer("x\tcall y"), badPeer}, {peer(QStringLiteral("isp\u2028")), badPeer},
        {peer("my isp"), {}}, {peer("..x"), {}}, {peer("isp.net"), {}}, {peer(QStringLiteral("B\u00fcro")), {}},
        // The number reaches a shell and chat: only what a modem dials.
        {number("123;rm -rf /"), badNumber}, {number("1`id`"), badNumber}, {number("1$(id)"), badNumber},
        {number("1\""), badNumber}, {number("1'"), badNumber}, {number("1|x"), badNumber},
        {number("1\\n"), badNumber}, {number("1&x"), badNumber}, {number(""), badNumber},
        {number("1\n2"), badNumber}, {number(QStringLiteral("\u0661\u0662")), badNumber},
        {number("+49 (30) 123-45,W*#p"), {}}, {number("0wP T"), {}},
        // pppd reads its options as words and lines.
        {withLogin(peer("isp"), "bob\nnoauth"), badLogin}, {withLogin(peer("isp"), "bob", "CORP\r"), badLogin},
        {withLogin(number("123"), QStringLiteral("bob\u0085")), badLogin},
        {withLogin(peer("isp"), QStringLiteral("bob\x7f")), badLogin},
        {withLogin(peer("isp"), "bob smith", "CORP"), {}},
        // The target is judged first.
        {withLogin(peer("-x"), "bob\n"), badPeer},
    };
    for (const auto& c : cases) {
        // The message prints target and login, because several rows share one expected refusal.
        EXPECT_EQ(pppdRefusal(c.call), c.refusal)
            << "target \"" << c.call.target.toStdString() << "\", login \"" << c.call.login.toStdString() << "\"";
    }
}

TEST(PppdRules, ArgumentsNameThePeerOrTheNumberAndTheLogin)
{
    // The number goes between single quotes through QString::arg; the refusal rules turn away any
    // number that holds a quote.
    const QString chat = QStringLiteral("/usr/sbin/chat -v -f /etc/chatscripts/provider -T '%1'");
    // Sets the three fields that only shape the arguments; an fd of -1 means no password
    // descriptor is passed.
    auto with = [](PppdCall c, int fd, bool notify, bool plugin) {
        c.passwordFd = fd;
        c.notifyLinkUp = notify;
        c.pluginOnCommandLine = plugin;
        return c;
    };
    const struct {
        const char* what;
        PppdCall call;
        QStringList args;
    } cases[] = {
        {"a peer, its name one word", with(withLogin(peer("my isp"), "bob"), 4, true, false),
         {"call", "my isp", "nodetach", "up_sdnotify", "user", "bob", "passwordfd", "4"}},
        {"the plugin only where the password is", with(withLogin(peer("isp"), "bob"), 3, true, true),
         {"call", "isp", "nodetach", "up_sdnotify", "user", "bob", "plugin", "passwordfd.so", "passwordfd", "3"}},
        {"no password, no plugin", with(withLogin(peer("isp"), "bob"), -1, true, true),
         {"call", "isp", "nodetach", "up_sdnotify", "user", "bob"}},
        {"a number through provider, domain before the login",
         with(withLogin(number("+49 (30) 1"), "bob", "CORP"), -1, true, false),
         {"call", "provider", "connect", chat.arg("+49 (30) 1"), "nodetach", "up_sdnotify", "user", "CORP\\bob"}},
        {"a domain alone names no user", with(withLogin(peer("isp"), "", "CORP"), -1, true, false),
         {"call", "isp", "nodetach", "up_sdnotify"}},
        {"without the link-up datagram", with(peer("isp"), -1, false, false), {"call", "isp", "nodetach"}},
    };
    // The order checked is: call and its target, connect for a number, nodetach, up_sdnotify,
    // user, the plugin, then passwordfd. The plugin and passwordfd only come with an fd, and a
    // domain is joined before the login with a backslash.
    for (const auto& c : cases) {
        const QStringList args = pppdArguments(c.call);
        // The list is joined with spaces only for the failure message, since one argument may
        // itself hold spaces.
        EXPECT_EQ(args, c.args) << c.what << ": " << args.join(u' ').toStdString();
    }
}

TEST(PppdRules, TheLogIsCutIntoLinesWhateverPiecesItComesIn)
{
    // 8192 bytes is as long as an unfinished line may wait in the buffer. One more byte hands all
    // 8193 back as a line without its newline, but a longer line whose newline comes in the same
    // piece stays one line.
    const QByteArray longest(8192, 'x');
    const struct {
        const char* what;
        QList<QByteArray> pieces;
        QStringList lines;
        QByteArray left;
    } cases[] = {
        {"a line across two pieces", {"Using interface ppp0\nConn", "ect: ppp0 <--> /dev/ttyS0\n"},
         {"Using interface ppp0", "Connect: ppp0 <--> /dev/ttyS0"}, ""},
        {"empty lines and an unfinished one", {"a\n\nb"}, {"a", ""}, "b"},
        {"the longest line waits for its end", {longest}, {}, longest},
        {"one byte more is handed back", {longest, "x"}, {QString::fromLatin1(longest + 'x')}, ""},
        {"a long line that ends is one line", {longest + "xx\nrest"}, {QString::fromLatin1(longest + "xx")}, "rest"},
    };
    for (const auto& c : cases) {
        // The carry-over buffer must start empty and last across every piece of one stream; after
        // the last piece it holds only the bytes after the last newline.
        QByteArray partial;
        QStringList lines;
        for (const QByteArray& piece : c.pieces)
            lines += takePppdLogLines(partial, piece);
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(partial, c.left) << c.what;
    }
}

TEST(PppdRules, LogLinesGiveTheInterfaceAndTheLocalAddress)
{
    const struct {
        const char* line;
        const char* interfaceBefore;
        const char* addressBefore;
        const char* interfaceAfter;
        const char* addressAfter;
        bool changed;
        bool localAddress;
    } cases[] = {
        {"Using interface ppp0", "", "", "ppp0", "", true, false},
        {"Connect: ppp1 <--> /dev/ttyS0", "ppp0", "", "ppp1", "", true, false},
        {"Using interface ppp0", "ppp0", "", "ppp0", "", false, false},
        {"local  IP address 10.0.0.2", "ppp0", "", "ppp0", "10.0.0.2", true, true},
        {"local  IP address 10.0.0.2", "", "10.0.0.2", "", "10.0.0.2", false, true},
        {"local  LL address fe80::1", "", "", "", "fe80::1", true, true},
        // IPv6's link-local only stands in for an IPv4 address, never over one.
        {"local  LL address fe80::1", "", "10.0.0.2", "", "10.0.0.2", false, true},
        {"local  IP address 10.0.0.3", "", "fe80::1", "", "10.0.0.3", true, true},
        {"remote IP address 10.112.112.112", "ppp0", "", "ppp0", "", false, false},
        {"Connect: ppp0", "", "", "", "", false, false},
        {"Serial connection established.", "", "", "", "", false, false},
    };
    for (const auto& c : cases) {
        // interfaceName is set by "Using interface X" or "Connect: X <-->" and reported as changed
        // only if it differs. "Connect: ppp0" without the arrow is ignored, and so are remote
        // address lines.
        LinkStatus s;
        s.interfaceName = QString::fromLatin1(c.interfaceBefore);
        s.localAddress = QString::fromLatin1(c.addressBefore);
        // changed says the status was altered; localAddress says the line was a local address
        // line, even when the address it gives is already held.
        const PppdLogLine said = takePppdLogLine(QString::fromLatin1(c.line), s);
        EXPECT_EQ(s.interfaceName, QString::fromLatin1(c.interfaceAfter)) << c.line;
        EXPECT_EQ(s.localAddress, QString::fromLatin1(c.addressAfter)) << c.line;
        EXPECT_EQ(said.changed, c.changed) << c.line;
        EXPECT_EQ(said.localAddress, c.localAddress) << c.line;
    }
}

TEST(PppdRules, OnlyReadyEqualsOneSaysTheLinkIsUp)
{
    const struct {
        QByteArray datagram;
        bool ready;
    } cases[] = {
        {"READY=1", true}, {"STATUS=up\nREADY=1", true}, {"READY=1\n", true},
        {"READY=10", false}, {"READY=0", false}, {"XREADY=1", false}, {"", false}, {"STATUS=READY=1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pppdSaysReady(c.datagram), c.ready) << c.datagram.constData();
}

// A leading "pppd: " or "/usr/sbin/pppd: " is dropped from the chosen line, and the sentence loses
// its parenthesised advice once a line joins it with ": ". A "Remote message:" line is chosen over
// the later authentication failure and loses its final period. A line merely containing "Error"
// inside a word is not chosen.
TEST(PppdRules, TheDecisiveLineIsPppdsLastErrorAndJoinsTheReason)
{
    // pppd's words as they come, the ending, and what the user reads.
    const struct {
        const char* what;
        QStringList lines;
        int exitStatus;
        const char* reason;
    } cases[] = {
        {"a missing peer file", {"/usr/sbin/pppd: Can't open options file /etc/ppp/peers/MyConnection: No such file or directory"}, 2,
         "pppd refused its options: Can't open options file /etc/ppp/peers/MyConnection: No such file or directory"},
        {"an option it does not know", {"pppd: In file /etc/ppp/peers/isp: unrecognized option 'foo-bar'"}, 2,
         "pppd refused its options: In file /etc/ppp/peers/isp: unrecognized option 'foo-bar'"},
        {"an option complaint without an error word", {"Using interface ppp0", "pppd: the remotename option needs a value"}, 2,
         "pppd refused its options: the remotename option needs a value"},
        // The cause comes first; the advice after it, under pppd's name, is not it.
        {"no /dev/ppp",
         {"Couldn't open the /dev/ppp device: No such file or directory",
          "/usr/sbin/pppd: You need to create the /dev/ppp device node by", "executing the following command as root:",
          "mknod /dev/ppp c 108 0"},
         4, "this system's kernel has no PPP support: Couldn't open the /dev/ppp device: No such file or directory"},
        {"the last error wins", {"Couldn't increase MTU to 1500", "LCP: timeout sending Config-Requests"}, 10,
         "the PPP negotiation failed: LCP: timeout sending Config-Requests"},
        {"the other end's word on a refused login",
         {"Remote message: Login incorrect.", "PAP authentication failed"}, 19,
         "the login was refused: Remote message: Login incorrect"},
        {"a refused login without a word stays as it was", {"CHAP authentication failed"}, 19,
         "the login was refused (check user name and password)"},
        {"lines that restate the status add nothing", {"Connect script failed"}, 8,
         "the connect script failed (no answer, busy or no dial tone)"},
        {"a drop after a day up", {"Modem hangup", "Connection terminated.", "Sent 4711 bytes, received 815 bytes."}, 16,
         "the modem hung up"},
        {"no lines", {}, 1, "pppd met a fatal error"},
        {"a fatal error", {"Using interface ppp0", "Fatal error: Cannot allocate memory"}, 1,
         "pppd met a fatal error: Fatal error: Cannot allocate memory"},
        {"a word inside another is no error", {"Errorless badger unknowns"}, 1, "pppd met a fatal error"},
    };
    for (const auto& c : cases) {
        // W_EXITCODE(status, 0) is a normal exit, so each row's ending is the plain sentence of
        // that code.
        const PppdEnding ending = pppdEnding(W_EXITCODE(c.exitStatus, 0));
        EXPECT_EQ(pppdReasonWith(ending, pppdDecisiveLine(c.lines)), QString::fromUtf8(c.reason)) << c.what;
    }
    // A signal's number is no advice: it stays.
    EXPECT_EQ(pppdReasonWith(pppdEnding(W_EXITCODE(0, SIGKILL)), QStringLiteral("Couldn't get channel number")),
              QStringLiteral("pppd was killed (signal 9): Couldn't get channel number"));
}

// pppdShownLine replaces the given password, literally and wherever it stands, with eight
// asterisks whatever its length, and a quoted or unquoted password= or passwd= value with
// <hidden>. It removes escape sequences whole, turns other control and direction characters into
// U+FFFD, and collapses and trims whitespace.
TEST(PppdRules, ALineIsKeptWithoutThePasswordAndWithoutWhatBreaksText)
{
    // The quote and the space show that the password is matched as plain text and not as a word or
    // a pattern.
    const QString pw = QStringLiteral("pw\"7 x");
    // 300 UTF-16 units is the longest line shown uncut; a longer one keeps 299 and gets an
    // ellipsis, and a surrogate pair that would be split at the cut is dropped whole, leaving 298.
    const QString longest(300, u'x');
    const struct {
        const char* what;
        QString line;
        QString shown;
    } cases[] = {
        {"the password given, wherever it stands", QStringLiteral("unrecognized option 'pw\"7 x' and pw\"7 x"),
         QStringLiteral("unrecognized option '********' and ********")},
        {"show-password's PAP request",
         QStringLiteral("sent [PAP AuthReq id=0x1 user=\"bob\" password=\"other \\\"one\"]"),
         QStringLiteral("sent [PAP AuthReq id=0x1 user=\"bob\" password=<hidden>]")},
        {"an unquoted one", QStringLiteral("passwd=hunter2 next"), QStringLiteral("passwd=<hidden> next")},
        {"terminal escapes and a bell", QStringLiteral("\x1b[31mred\x07 alert\x1b[0m"),
         QStringLiteral("red\uFFFD alert")},
        {"a title sequence and a lone escape", QStringLiteral("\x1b]0;title\x07ok \x1bx"), QStringLiteral("ok \uFFFDx")},
        {"a line break and a carriage return", QStringLiteral("one\rtwo\u2028three"),
         QStringLiteral("one\uFFFDtwo\uFFFDthree")},
        {"a direction override", QStringLiteral("file \u202Etxt.exe"), QStringLiteral("file \uFFFDtxt.exe")},
        {"tabs and runs of spaces", QStringLiteral("\tlocal  IP address\t10.0.0.2  "),
         QStringLiteral("local IP address 10.0.0.2")},
        {"a lone surrogate", QString(QChar(0xD800)) + u'a', QStringLiteral("\uFFFDa")},
        {"the longest line stands", longest, longest},
        {"a longer one is cut", longest + u'y', QString(299, u'x') + QChar(0x2026)},
        {"a cut never splits a pair", QString(298, u'x') + QStringLiteral("\U0001F600tail"),
         QString(298, u'x') + QChar(0x2026)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pppdShownLine(c.line, pw), c.shown) << c.what;
    // A password longer than the cut is hidden before the cut, so no part of it is left.
    const QString longPw(400, u'p');
    EXPECT_EQ(pppdShownLine(QStringLiteral("x ") + longPw, longPw), QStringLiteral("x ********"));
    // Invalid UTF-8 as it is decoded from pppd's pipe.
    QByteArray partial;
    // Two bytes that are not UTF-8 become two U+FFFD, and the unfinished \xc3 before the newline
    // becomes one.
    const QStringList decoded = takePppdLogLines(partial, "bad \xff\xfe bytes \xc3\n");
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(pppdShownLine(decoded[0], {}), QStringLiteral("bad \uFFFD\uFFFD bytes \uFFFD"));
}

TEST(PppdRules, OnlyTheLastLinesAreKeptAndEmptyOnesAreNot)
{
    PppdLastLines kept;
    // Odd i is non-empty, so of the 1000 adds 500 count; the expected 961 to 999 in steps of two
    // are the last 20 of them.
    for (int i = 0; i < 1000; ++i)
        kept.add(i % 2 ? QString::number(i) : QString());
    QStringList expected;
    for (int i = 961; i < 1000; i += 2)
        expected << QString::number(i);
    // Had empty lines taken room, only the ten odd numbers among the last 20 adds would remain.
    EXPECT_EQ(kept.lines(), expected);
    kept.clear();
    EXPECT_TRUE(kept.lines().isEmpty());
}

} // namespace
