// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/pppd/pppdrules.h"

#include <QRegularExpression>

#include <sys/wait.h>

namespace korrin {

namespace {

// C0 controls below 0x20 (tab and newline among them), DEL and the C1 range 0x7f to 0x9f, and the
// Unicode line and paragraph separators all count. An empty string holds none and gives false.
bool hasControlChar(const QString& s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// pppd hands the connect string to a shell and chat expands escapes in it,
// so only what a modem dials is let through.
bool validPhoneNumber(const QString& s)
{
    if (s.isEmpty())
        return false;
    // Digits, space, + - ( ) , * # and W, P, T in either case pass; anything else, a quote above
    // all, refuses the number. This is what lets pppdArguments put it between single quotes. An
    // empty number is refused first.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            continue;
        if (!QStringView(u" +-(),*#WPTwpt").contains(c))
            return false;
    }
    return true;
}

// Bytes a line may gather in takePppdLogLines without a newline before it is handed back anyway.
constexpr qsizetype kLongestLogLine = 8192;
// Long enough for any line pppd itself writes, with a path in it.
constexpr qsizetype kLongestShownLine = 300;

// pppd's own name in front of what it prints before its log is open: the
// complaints about its options.
const QRegularExpression& pppdNamePrefix()
{
    // Matches "pppd: " or "/usr/sbin/pppd: " at the start: any run of non-spaces ending in a slash
    // may stand before the name. It is built once, being static.
    static const QRegularExpression re(QStringLiteral("^(?:\\S*/)?pppd: "));
    return re;
}

// Lines that only restate what the exit status already says.
bool restatesExit(const QString& said)
{
    // Anchored at both ends and case-insensitive, so only a whole line matches. "Modem hangup"
    // matches; "Modem hangup detected" does not. Callers strip full stops first.
    static const QRegularExpression re(
        QStringLiteral("^(?:connect script failed|init script failed|modem hangup|connection terminated|"
                       "(?:pap|chap|eap|ms-chap|ms-chap-v2) authentication failed)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(said).hasMatch();
}

bool soundsLikeAnError(const QString& said)
{
    // Word boundaries keep it to whole words: "Login failed" matches, but "Default route" does not
    // match on "fail".
    static const QRegularExpression re(
        QStringLiteral("\\b(?:can't|cannot|couldn't|could not|unable|fail(?:ed|ure|s)?|errors?|invalid|"
                       "unrecognized|unknown|refused|denied|not permitted|not allowed|no such|privileged?|"
                       "too few|too many|timeout|timed out|not found|illegal|incorrect|bad|missing)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(said).hasMatch();
}

QString withoutFullStop(QString s)
{
    // "Connection lost..." becomes "Connection lost". Trimming comes after the dots are chopped.
    while (s.endsWith(u'.'))
        s.chop(1);
    return s.trimmed();
}

} // namespace

bool pppdPeerName(const QString& name)
{
    // A leading '-' would read as a pppd option, and '/', "." or ".." would reach outside the
    // peers directory.
    return !name.isEmpty() && !name.startsWith(u'-') && !name.contains(u'/') && name != u"." && name != u".."
        && !hasControlChar(name);
}

// 0 to 19 have their own sentences; any other status gets the generic one, so 42 gives "pppd ended
// with status 42". The bracketed advice some sentences end with is dropped by pppdReasonWith when
// pppd's own words are added.
QString pppdExitReason(int status)
{
    switch (status) {
    case 0: return QStringLiteral("the other end closed the connection");
    case 1: return QStringLiteral("pppd met a fatal error");
    case 2: return QStringLiteral("pppd refused its options (see the peer file)");
    case 3: return QStringLiteral("pppd is not setuid root and you are not root");
    case 4: return QStringLiteral("this system's kernel has no PPP support");
    case 5: return QStringLiteral("pppd was stopped by a signal");
    case 6: return QStringLiteral("the serial port is in use by another program");
    case 7: return QStringLiteral("the serial port could not be opened");
    case 8: return QStringLiteral("the connect script failed (no answer, busy or no dial tone)");
    case 9: return QStringLiteral("the pty command could not be run");
    case 10: return QStringLiteral("the PPP negotiation failed");
    case 11: return QStringLiteral("the other end failed to authenticate itself");
    case 12: return QStringLiteral("the line was idle too long");
    case 13: return QStringLiteral("the connect time limit was reached");
    case 14: return QStringLiteral("callback was agreed: the other end will call back shortly");
    case 15: return QStringLiteral("the other end stopped answering");
    case 16: return QStringLiteral("the modem hung up");
    case 17: return QStringLiteral("the line is looped back");
    case 18: return QStringLiteral("the modem init script failed");
    case 19: return QStringLiteral("the login was refused (check user name and password)");
    default: return QStringLiteral("pppd ended with status %1").arg(status);
    }
}

QString pppdSignalReason(int signal)
{
    return QStringLiteral("pppd was killed (signal %1)").arg(signal);
}

PppdEnding pppdEnding(int waitStatus)
{
    // A signal gives 128 plus its number, so SIGTERM (15) gives 143. pppdReasonWith takes a code
    // below 128 to be an exit status.
    if (WIFEXITED(waitStatus))
        return {WEXITSTATUS(waitStatus), pppdExitReason(WEXITSTATUS(waitStatus))};
    return {128 + WTERMSIG(waitStatus), pppdSignalReason(WTERMSIG(waitStatus))};
}

QString pppdRefusal(const PppdCall& call)
{
    // Nothing refuses at once. Peer and Provider break out to the login and domain check only when
    // their target passes.
    switch (call.via) {
    case PppdCall::Via::Nothing:
        return QStringLiteral("neither an entry name nor a phone number is set");
    case PppdCall::Via::Peer:
        if (!pppdPeerName(call.target))
            return QStringLiteral("the entry name cannot name a pppd peer");
        break;
    case PppdCall::Via::Provider:
        if (!validPhoneNumber(call.target))
            return QStringLiteral("the phone number holds characters a modem does not dial");
        break;
    }
    // pppd reads its options as words and lines; a line break in a name would
    // at best confuse its secrets lookup and logs.
    if (hasControlChar(call.login) || hasControlChar(call.domain))
        return QStringLiteral("the user name or domain holds a control character");
    // Empty means the dial may go ahead.
    return {};
}

QStringList pppdArguments(const PppdCall& call)
{
    QStringList args;
    // For example Peer "isp", login "bob" and descriptor 5 without the plugin give: call isp
    // nodetach up_sdnotify user bob passwordfd 5. For a number, chat's -T hands it to the provider
    // chat script.
    if (call.via == PppdCall::Via::Peer) {
        args << QStringLiteral("call") << call.target;
    } else {
        // Single quotes are safe: the number has been checked to hold none.
        args << QStringLiteral("call") << QStringLiteral("provider") << QStringLiteral("connect")
             << QStringLiteral("/usr/sbin/chat -v -f /etc/chatscripts/provider -T '%1'").arg(call.target);
    }
    args << QStringLiteral("nodetach");
    if (call.notifyLinkUp)
        args << QStringLiteral("up_sdnotify");
    if (!call.login.isEmpty())
        args << QStringLiteral("user")
             << (call.domain.isEmpty() ? call.login : call.domain + u'\\' + call.login);
    // Without pluginOnCommandLine the peer file has to load the plugin, but the descriptor option
    // is still given.
    if (call.passwordFd >= 0) {
        if (call.pluginOnCommandLine)
            args << QStringLiteral("plugin") << QStringLiteral("passwordfd.so");
        args << QStringLiteral("passwordfd") << QString::number(call.passwordFd);
    }
    return args;
}

QStringList takePppdLogLines(QByteArray& partial, QByteArrayView more)
{
    QStringList lines;
    // Example: partial "abc" and more "d\nef\n" give the lines "abcd" and "ef", and partial ends
    // empty. Each line is decoded with the local 8-bit codec.
    partial.append(more);
    qsizetype nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
        lines << QString::fromLocal8Bit(partial.left(nl));
        partial.remove(0, nl + 1);
    }
    // Checked only after every complete line is taken, so just an unfinished remainder over 8192
    // bytes is handed back whole. The bytes after it start a new line.
    if (partial.size() > kLongestLogLine) {
        lines << QString::fromLocal8Bit(partial);
        partial.clear();
    }
    return lines;
}

PppdLogLine takePppdLogLine(const QString& line, LinkStatus& status)
{
    static const QRegularExpression usingIf(QStringLiteral("^Using interface (\\S+)"));
    static const QRegularExpression connect(QStringLiteral("^Connect: (\\S+) <-->"));
    static const QRegularExpression local(QStringLiteral("^local\\s+(IP|LL) address (\\S+)"));
    PppdLogLine said;
    QRegularExpressionMatch m;
    // Both "Using interface ppp0" and "Connect: ppp0 <--> /dev/ttyS0" set the interface. changed
    // is true only when the name differs from the one already held.
    if ((m = usingIf.match(line)).hasMatch() || (m = connect.match(line)).hasMatch()) {
        said.changed = status.interfaceName != m.captured(1);
        status.interfaceName = m.captured(1);
    } else if ((m = local.match(line)).hasMatch()) {
        said.localAddress = true;
        if (m.captured(1) == u"IP" || status.localAddress.isEmpty()) {
            said.changed = status.localAddress != m.captured(2);
            status.localAddress = m.captured(2);
        }
    }
    return said;
}

QString pppdShownLine(const QString& line, const QString& password)
{
    QString s = line;
    // The literal password goes first, before the pattern, the escape removal and the cut can
    // split it. An empty password is skipped.
    if (!password.isEmpty())
        s.replace(password, QStringLiteral("********"));
    // pppd's "show-password" prints the PAP password as password="...".
    static const QRegularExpression shown(QStringLiteral("(pass(?:word|wd)\\s*=\\s*)(?:\"(?:[^\"\\\\]|\\\\.)*\"?|\\S+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Keeps the "password=" part and replaces the value, whether quoted (with backslash escapes,
    // closed or not) or a run of non-spaces. Example: password="a\"b" x becomes password=<hidden>
    // x.
    s.replace(shown, QStringLiteral("\\1<hidden>"));
    // A terminal's colour and cursor sequences say nothing and would glue to words.
    static const QRegularExpression terminal(QStringLiteral("\\x1b(?:\\[[0-?]*[ -/]*[@-~]|\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)?)"));
    s.remove(terminal);
    for (QChar& c : s) {
        switch (c.category()) {
        case QChar::Other_Control:
            c = (c == u'\t') ? QChar(u' ') : QChar(QChar::ReplacementCharacter);
            break;
        case QChar::Other_Format:        // direction marks and overrides, zero widths
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            c = QChar(QChar::ReplacementCharacter);
            break;
        default:
            break;
        }
    }
    // A lone surrogate cannot come from decoding, but the line may come from elsewhere.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            s[i] = QChar(QChar::ReplacementCharacter);
    }
    // Collapses whitespace runs, including the spaces that tabs became, and trims both ends.
    s = s.simplified();
    if (s.size() > kLongestShownLine) {
        // 299 units plus the ellipsis make 300. A high surrogate left at the end would have lost
        // its partner, so it goes too, leaving 299.
        s.truncate(kLongestShownLine - 1);
        if (s.back().isHighSurrogate())
            s.chop(1);
        s += QChar(0x2026);
    }
    return s;
}

void PppdLastLines::add(const QString& shownLine)
{
    // A line emptied by pppdShownLine, e.g. one made only of escape sequences, takes no slot.
    if (shownLine.isEmpty())
        return;
    lines_.push_back(shownLine);
    // Holds at most kLines: the 21st line pushes out the oldest.
    while (lines_.size() > size_t(kLines))
        lines_.pop_front();
}

QStringList PppdLastLines::lines() const
{
    return QStringList(lines_.begin(), lines_.end());
}

QString pppdDecisiveLine(const QStringList& lines)
{
    // Newest first. Example: for "pppd: unrecognized option 'foo'" followed by "Connect script
    // failed", the last line restates the exit and is skipped, and the first is returned as
    // "unrecognized option 'foo'".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString said = *it;
        said.remove(pppdNamePrefix());
        said = withoutFullStop(said);
        if (said.isEmpty() || restatesExit(said))
            continue;
        // The other end's own explanation of a refused login.
        if (said.startsWith(QStringLiteral("Remote message: ")) && said.size() > 16)
            return said;
        if (soundsLikeAnError(said))
            return said;
    }
    // Oldest first, and only lines that carry pppd's name; the first non-empty one wins.
    for (const QString& l : lines) {
        if (pppdNamePrefix().match(l).hasMatch()) {
            const QString said = withoutFullStop(QString(l).remove(pppdNamePrefix()));
            if (!said.isEmpty())
                return said;
        }
    }
    return {};
}

QString pppdReasonWith(const PppdEnding& ending, const QString& said)
{
    if (said.isEmpty())
        return ending.reason;
    QString reason = ending.reason;
    // An exit status's advice in brackets; a signal's number stays.
    static const QRegularExpression advice(QStringLiteral(" \\([^()]*\\)$"));
    // Example: code 2 with "Can't open options file x" gives "pppd refused its options: Can't open
    // options file x". Code 143 keeps "(signal 15)", and so does the default code -1.
    if (ending.code >= 0 && ending.code < 128)
        reason.remove(advice);
    return reason + QStringLiteral(": ") + said;
}

bool pppdSaysReady(QByteArrayView datagram)
{
    // A datagram may hold several newline-separated assignments. Only a line that is exactly
    // "READY=1" counts, so "READY=10" does not.
    for (const QByteArray& l : datagram.toByteArray().split('\n')) {
        if (l == "READY=1")
            return true;
    }
    return false;
}

} // namespace korrin
