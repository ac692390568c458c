#include "dial/pppd/pppddialer.h"
#include "platform/pidfd.h"
#include "storage/inifile.h"
#include "storage/wipe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

QString findPppd(const QStringList& fallback)
{
    QString p = QStandardPaths::findExecutable(QStringLiteral("pppd"));
    if (p.isEmpty() && !fallback.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("pppd"), fallback);
    return p;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The socket pppd's "up_sdnotify" writes to, in a folder only we can enter.
int notifySocket(QTemporaryDir& dir, QByteArray& path)
{
    if (!dir.isValid())
        return -1;
    path = QFile::encodeName(dir.filePath(QStringLiteral("notify")));
    sockaddr_un addr{};
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString runtimeBase()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A socket path has to fit in 108 bytes.
    if (!xdg.isEmpty() && xdg.size() < 60 && QFileInfo(xdg).isDir())
        return xdg;
    return QDir::tempPath();
}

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

struct PppdDialer::Run {
    ~Run()
    {
        closeFd(outFd);
        closeFd(notifyFd);
        closeFd(pidfd);
    }
    pid_t pid = 0;
    int pidfd = -1;
    int outFd = -1;
    int notifyFd = -1;
    std::unique_ptr<QTemporaryDir> notifyDir;
    std::unique_ptr<QSocketNotifier> outWatch, readyWatch, exitWatch;
    std::unique_ptr<QTimer> killTimer, exitPoll;
    QObject context;        // posted work dies with the run
    QByteArray partial;     // an unfinished log line
    LinkStatus status;
    bool textUp = false;    // the local address line counts as link-up
    bool reported = false;  // Dialling reported
    bool up = false;
    bool reaped = false;

    void signal(int sig) const
    {
        if (reaped)
            return;
#ifdef SYS_pidfd_send_signal
        if (pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0)
            return;
#endif
        ::kill(pid, sig);
    }
};

PppdDialer::PppdDialer() = default;

PppdDialer::~PppdDialer()
{
    finishHangUps();
    // The runs' descriptors close; the current pppd keeps running (see the
    // class comment).
}

namespace {

// Whether the run's pppd has ended; reaps it when it has.
bool reap(PppdDialer::Run& run)
{
    if (run.reaped)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(run.pid, &status, WNOHANG);
    // ECHILD: reaped by someone else (SIGCHLD ignored); gone all the same.
    if (r == run.pid || (r < 0 && errno == ECHILD))
        run.reaped = true;
    return run.reaped;
}

// Waits until each run's pppd has ended, or the deadline.
void awaitEnd(const std::vector<PppdDialer::Run*>& runs, QDeadlineTimer deadline)
{
    for (;;) {
        std::vector<pollfd> fds;
        bool polled = true;   // every one left has a pidfd to wait on
        for (PppdDialer::Run* r : runs) {
            if (reap(*r))
                continue;
            if (r->pidfd >= 0)
                fds.push_back({r->pidfd, POLLIN, 0});
            else
                polled = false;
        }
        if ((fds.empty() && polled) || deadline.hasExpired())
            return;
        const int left = int(std::min<qint64>(deadline.remainingTime(), polled ? INT_MAX : 10));
        ::poll(fds.data(), nfds_t(fds.size()), left);
    }
}

} // namespace

void PppdDialer::finishHangUps()
{
    std::vector<Run*> left;
    for (const auto& r : ending_) {
        if (!r->reaped)
            left.push_back(r.get());
    }
    if (left.empty())
        return;
    awaitEnd(left, QDeadlineTimer(exitWaitMs));
    for (Run* r : left)
        r->signal(SIGKILL);   // not those that have ended: signal() knows
    // SIGKILL is not refused; dying takes a moment all the same.
    awaitEnd(left, QDeadlineTimer(100));
    for (Run* r : left) {
        if (!r->reaped)
            continue;
        if (r->exitWatch)
            r->exitWatch->setEnabled(false);
        if (r->exitPoll)
            r->exitPoll->stop();
        if (r->killTimer)
            r->killTimer->stop();
        dispose(r);
    }
}

pid_t PppdDialer::pid() const
{
    return current_ ? current_->pid : 0;
}

LinkCounters PppdDialer::counters() const
{
    if (!current_ || !current_->up)
        return {};
    return interfaceCounters(current_->status.interfaceName, sysNet);
}

QStringList PppdDialer::arguments(int passwordFd) const
{
    QStringList args;
    if (target_ == Target::Entry) {
        args << QStringLiteral("call") << entry_;
    } else {
        // Single quotes are safe: the number has been checked to hold none.
        args << QStringLiteral("call") << QStringLiteral("provider") << QStringLiteral("connect")
             << QStringLiteral("/usr/sbin/chat -v -f /etc/chatscripts/provider -T '%1'").arg(phone_);
    }
    args << QStringLiteral("nodetach");
    if (notifyLinkUp)
        args << QStringLiteral("up_sdnotify");
    if (!login_.isEmpty())
        args << QStringLiteral("user")
             << (domain_.isEmpty() ? login_ : domain_ + u'\\' + login_);
    if (passwordFd >= 0) {
        if (pluginOnCommandLine)
            args << QStringLiteral("plugin") << QStringLiteral("passwordfd.so");
        args << QStringLiteral("passwordfd") << QString::number(passwordFd);
    }
    return args;
}

void PppdDialer::dial()
{
    switch (target_) {
    case Target::None:
        throw DialError("neither an entry name nor a phone number is set");
    case Target::Entry:
        if (!validEntryName(entry_))
            throw DialError("the entry name cannot name a pppd peer");
        break;
    case Target::Phone:
        if (!validPhoneNumber(phone_))
            throw DialError("the phone number holds characters a modem does not dial");
        break;
    }
    // pppd reads its options as words and lines; a line break in a name would
    // at best confuse its secrets lookup and logs.
    if (hasControlChar(login_) || hasControlChar(domain_))
        throw DialError("the user name or domain holds a control character");

    const QString program = findPppd(fallbackDirs);
    if (program.isEmpty())
        throw DialError("pppd was not found (install the ppp package)");

    hangUp();

    auto run = std::make_unique<Run>();
    run->status.target = target_ == Target::Entry ? entry_ : phone_;

    // An empty password leaves pppd to its secrets files.
    int fds[2] = {-1, -1};
    const bool withPassword = !password_.isEmpty();
    if (withPassword) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw DialError("the password could not be handed to pppd");
        // Non-blocking, so a password larger than the pipe fails instead of hanging.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        // The bytes as stored, also those that are not UTF-8.
        QByteArray secret = fileio::textBytes(password_);
        qsizetype done = 0;
        while (done < secret.size()) {
            const ssize_t n = ::write(fds[1], secret.constData() + done, size_t(secret.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        const bool complete = done == secret.size();
        wipeBytes(secret);
        ::close(fds[1]);
        if (!complete) {
            ::close(fds[0]);
            throw DialError("the password could not be handed to pppd");
        }
    }
    // The read end reaches pppd under a number of its own, without close-on-exec.
    const int childFd = (fds[0] == 3) ? 4 : 3;

    int out[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) {
        if (withPassword)
            ::close(fds[0]);
        throw DialError("pppd could not be started: no pipe for its log");
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    run->outFd = out[0];

    QByteArray notifyPath;
    if (notifyLinkUp) {
        run->notifyDir = std::make_unique<QTemporaryDir>(runtimeBase() + QStringLiteral("/korrin-pppd-XXXXXX"));
        run->notifyFd = notifySocket(*run->notifyDir, notifyPath);
    }
    // Without the socket the local address line has to do.
    run->textUp = run->notifyFd < 0;

    QList<QByteArray> argBytes;
    argBytes << QFile::encodeName(program);
    for (const QString& a : arguments(withPassword ? childFd : -1))
        argBytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    QByteArray notifyVar = "NOTIFY_SOCKET=" + notifyPath;
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0)
            envp.push_back(*e);
    }
    if (run->notifyFd >= 0)
        envp.push_back(notifyVar.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    if (withPassword)
        posix_spawn_file_actions_adddup2(&fa, fds[0], childFd);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask, all;
    sigemptyset(&mask);
    // pppd takes SIGPIPE as fatal; blocked, a log line written after korrin
    // has gone fails quietly and the line stays up.
    sigaddset(&mask, SIGPIPE);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Its own session, so a signal meant for korrin's terminal or group
    // does not take the line down with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const int rc = posix_spawn(&child, argv.front(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (withPassword)
        ::close(fds[0]);
    ::close(out[1]);
    if (rc != 0)
        throw DialError(std::string("pppd could not be started: ") + std::strerror(rc));

    Run* r = run.get();
    r->pid = child;
    r->pidfd = openPidfd(child);
    r->outWatch = std::make_unique<QSocketNotifier>(r->outFd, QSocketNotifier::Read);
    QObject::connect(r->outWatch.get(), &QSocketNotifier::activated, &r->context, [this, r] { onOutput(*r); });
    if (r->notifyFd >= 0) {
        r->readyWatch = std::make_unique<QSocketNotifier>(r->notifyFd, QSocketNotifier::Read);
        QObject::connect(r->readyWatch.get(), &QSocketNotifier::activated, &r->context, [this, r] { onReady(*r); });
    }
    if (r->pidfd >= 0) {
        r->exitWatch = std::make_unique<QSocketNotifier>(r->pidfd, QSocketNotifier::Read);
        QObject::connect(r->exitWatch.get(), &QSocketNotifier::activated, &r->context, [this, r] { onExit(*r); });
    } else {
        // Kernels before 5.3 have no pidfd: look now and then.
        r->exitPoll = std::make_unique<QTimer>();
        r->exitPoll->setInterval(500);
        QObject::connect(r->exitPoll.get(), &QTimer::timeout, &r->context, [this, r] { onExit(*r); });
        r->exitPoll->start();
    }
    current_ = std::move(run);
    // Reported from the event loop, like every other state.
    QTimer::singleShot(0, &r->context, [this, r] {
        if (current_.get() == r && !r->reported) {
            r->reported = true;
            r->status.state = LinkState::Dialling;
            report(r->status);
        }
    });
}

void PppdDialer::hangUp()
{
    if (!current_)
        return;
    Run* r = current_.get();
    ending_.push_back(std::move(current_));
    if (r->reaped) {
        dispose(r);
        return;
    }
    // pppd closes the link politely on SIGTERM; one that does not end in
    // time is killed. Nothing here waits: the pidfd says when it has ended.
    r->signal(SIGTERM);
    r->killTimer = std::make_unique<QTimer>();
    r->killTimer->setSingleShot(true);
    QObject::connect(r->killTimer.get(), &QTimer::timeout, &r->context, [r] { r->signal(SIGKILL); });
    r->killTimer->start(termWaitMs);
}

void PppdDialer::onOutput(Run& run)
{
    if (run.outFd < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(run.outFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;   // EAGAIN: all there is for now
        if (n == 0) {
            run.outWatch->setEnabled(false);
            closeFd(run.outFd);
            break;
        }
        // A hung-up pppd's log is read only so that it never blocks on a full pipe.
        if (current_.get() != &run)
            continue;
        run.partial.append(buf, n);
        qsizetype nl;
        while ((nl = run.partial.indexOf('\n')) >= 0) {
            line(run, QString::fromLocal8Bit(run.partial.left(nl)));
            run.partial.remove(0, nl + 1);
        }
        if (run.partial.size() > 8192) {
            line(run, QString::fromLocal8Bit(run.partial));
            run.partial.clear();
        }
    }
}

void PppdDialer::line(Run& run, const QString& text)
{
    static const QRegularExpression usingIf(QStringLiteral("^Using interface (\\S+)"));
    static const QRegularExpression connect(QStringLiteral("^Connect: (\\S+) <-->"));
    static const QRegularExpression local(QStringLiteral("^local\\s+(IP|LL) address (\\S+)"));
    QRegularExpressionMatch m;
    bool changed = false;
    if ((m = usingIf.match(text)).hasMatch() || (m = connect.match(text)).hasMatch()) {
        changed = run.status.interfaceName != m.captured(1);
        run.status.interfaceName = m.captured(1);
    } else if ((m = local.match(text)).hasMatch()) {
        // An IPv4 address is the one people know; IPv6's link-local only stands in.
        if (m.captured(1) == u"IP" || run.status.localAddress.isEmpty()) {
            changed = run.status.localAddress != m.captured(2);
            run.status.localAddress = m.captured(2);
        }
        if (run.textUp && !run.up) {
            goUp(run);
            return;
        }
    }
    // Details that come after the line is up are passed on.
    if (changed && run.up)
        report(run.status);
}

void PppdDialer::onReady(Run& run)
{
    char buf[512];
    bool ready = false;
    for (;;) {
        const ssize_t n = ::recv(run.notifyFd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (const QByteArray& l : QByteArray(buf, n).split('\n'))
            ready = ready || l == "READY=1";
    }
    if (ready && current_.get() == &run && !run.up) {
        // pppd logs the interface and address before it notifies.
        onOutput(run);
        goUp(run);
    }
}

void PppdDialer::goUp(Run& run)
{
    if (run.up || current_.get() != &run)
        return;
    if (!run.reported) {
        run.reported = true;
        run.status.state = LinkState::Dialling;
        report(run.status);
    }
    run.up = true;
    run.status.state = LinkState::Up;
    report(run.status);
}

void PppdDialer::onExit(Run& run)
{
    int status = 0;
    const pid_t r = ::waitpid(run.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;   // not yet
    run.reaped = true;
    if (run.exitWatch)
        run.exitWatch->setEnabled(false);
    if (run.exitPoll)
        run.exitPoll->stop();
    if (run.killTimer)
        run.killTimer->stop();
    if (current_.get() != &run) {
        dispose(&run);
        return;
    }
    // What pppd said before it ended counts: its last lines and its link-up.
    onOutput(run);
    if (!run.partial.isEmpty()) {
        line(run, QString::fromLocal8Bit(run.partial));
        run.partial.clear();
    }
    if (run.notifyFd >= 0)
        onReady(run);
    if (current_.get() != &run)
        return;
    if (!run.reported) {
        run.reported = true;
        run.status.state = LinkState::Dialling;
        report(run.status);
    }
    if (r < 0) {
        run.status.code = -1;
        run.status.reason = QStringLiteral("pppd ended");
    } else if (WIFEXITED(status)) {
        run.status.code = WEXITSTATUS(status);
        run.status.reason = pppdExitReason(run.status.code);
    } else {
        run.status.code = 128 + WTERMSIG(status);
        run.status.reason = pppdSignalReason(WTERMSIG(status));
    }
    run.status.state = run.up ? LinkState::Down : LinkState::Failed;
    const LinkStatus last = run.status;
    ending_.push_back(std::move(current_));
    dispose(&run);
    report(last);
}

void PppdDialer::dispose(Run* run)
{
    // Not at once: this may run inside one of the run's own notifiers.
    QTimer::singleShot(0, this, [this, run] {
        for (auto it = ending_.begin(); it != ending_.end(); ++it) {
            if (it->get() == run && run->reaped) {
                ending_.erase(it);
                return;
            }
        }
    });
}

} // namespace korrin
