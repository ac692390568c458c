#include "dial/pppd/pppdrules.h"

#include <QRegularExpression>

#include <sys/wait.h>

namespace korrin {

namespace {

bool hasControlChar(const QString& s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// A peer name is a file name below /etc/ppp/peers and must not read as an option.
bool validEntryName(const QString& s)
{
    return !s.isEmpty() && !s.startsWith(u'-') && !s.contains(u'/') && s != u"." && s != u".."
        && !hasControlChar(s);
}

// pppd hands the connect string to a shell and chat expands escapes in it,
// so only what a modem dials is let through.
bool validPhoneNumber(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            continue;
        if (!QStringView(u" +-(),*#WPTwpt").contains(c))
            return false;
    }
    return true;
}

constexpr qsizetype kLongestLogLine = 8192;

} // namespace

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
    if (WIFEXITED(waitStatus))
        return {WEXITSTATUS(waitStatus), pppdExitReason(WEXITSTATUS(waitStatus))};
    return {128 + WTERMSIG(waitStatus), pppdSignalReason(WTERMSIG(waitStatus))};
}

QString pppdRefusal(const PppdCall& call)
{
    switch (call.via) {
    case PppdCall::Via::Nothing:
        return QStringLiteral("neither an entry name nor a phone number is set");
    case PppdCall::Via::Peer:
        if (!validEntryName(call.target))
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
    return {};
}

QStringList pppdArguments(const PppdCall& call)
{
    QStringList args;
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
    partial.append(more);
    qsizetype nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
        lines << QString::fromLocal8Bit(partial.left(nl));
        partial.remove(0, nl + 1);
    }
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

bool pppdSaysReady(QByteArrayView datagram)
{
    for (const QByteArray& l : datagram.toByteArray().split('\n')) {
        if (l == "READY=1")
            return true;
    }
    return false;
}

} // namespace korrin
