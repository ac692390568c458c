// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/pppd/pppddialer.h"
#include "dial/pppd/pppdrules.h"
#include "platform/pidfd.h"
#include "storage/inifile.h"
#include "storage/wipe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Whether the process of this number is that very one, and a pppd: the row
// that names it is a file of the user's, and whatever it names must not be
// signalled on its word alone.
bool isLeftPppd(const ProcessMark& mark)
{
    if (!mark.isSameRunning())
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(mark.pid));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pppd";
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

struct PppdDialer::Run {
    ~Run()
    {
        closeFd(outFd);
        closeFd(notifyFd);
        closeFd(pidfd);
        wipeText(secret);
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
    QString secret;         // the password given, to be hidden in the lines kept
    LinkStatus status;
    bool textUp = false;    // the local address line counts as link-up
    bool reported = false;  // Dialling reported
    bool up = false;
    bool reaped = false;

    // Once it has ended, nothing waits for its end any more.
    void stopWatching()
    {
        if (exitWatch)
            exitWatch->setEnabled(false);
        if (exitPoll)
            exitPoll->stop();
        if (killTimer)
            killTimer->stop();
    }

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

// A pppd an earlier korrin left up, being ended.
struct PppdDialer::LeftEnd {
    ~LeftEnd() { closeFd(pidfd); }
    ProcessMark mark;
    int pidfd = -1;   // names that process alone, even once its number is free again
    QTimer poll;
    int waitedMs = 0;
    bool killed = false;
    std::function<void(const QString&)> done;

    bool signal(int sig, int& error) const
    {
#ifdef SYS_pidfd_send_signal
        if (pidfd >= 0) {
            const bool ok = ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
            error = ok ? 0 : errno;
            return ok;
        }
#endif
        // A kernel without pidfds: the check just before is all there is.
        const bool ok = ::kill(pid_t(mark.pid), sig) == 0;
        error = ok ? 0 : errno;
        return ok;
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
        r->stopWatching();
        dispose(r);
    }
}

LeftLine PppdDialer::leftLine() const
{
    if (!current_ || current_->reaped)
        return {};
    LeftLine line;
    line.dialer = name();
    line.process = ProcessMark::of(current_->pid);
    return line;
}

void PppdDialer::probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done)
{
    const ProcessMark mark = line.process;
    QTimer::singleShot(0, this, [mark, done = std::move(done)] {
        done(isLeftPppd(mark) ? LeftLineState::Up : LeftLineState::Gone);
    });
}

void PppdDialer::endLeftLine(const LeftLine& line, std::function<void(const QString&)> done)
{
    auto say = [this](std::function<void(const QString&)> done, const QString& why) {
        QTimer::singleShot(0, this, [done = std::move(done), why] { done(why); });
    };
    const ProcessMark& mark = line.process;
    if (mark.pid <= 0 || mark.pid > INT_MAX) {
        say(std::move(done), QStringLiteral("no pppd process is known for it"));
        return;
    }
    auto end = std::make_unique<LeftEnd>();
    end->mark = mark;
    // The descriptor first, then the check: once open, it names this process
    // alone, so a signal never reaches one that was given its number since.
    end->pidfd = openPidfd(pid_t(mark.pid));
    if (!isLeftPppd(mark)) {
        say(std::move(done), QString());   // it has ended already
        return;
    }
    int error = 0;
    if (!end->signal(SIGTERM, error)) {
        if (error == ESRCH)
            say(std::move(done), QString());
        else
            say(std::move(done), QStringLiteral("pppd (process %1) could not be signalled: %2")
                                     .arg(mark.pid)
                                     .arg(QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    end->done = std::move(done);
    LeftEnd* e = end.get();
    constexpr int kPollMs = 100;
    constexpr int kAfterKillMs = 2000;
    QObject::connect(&e->poll, &QTimer::timeout, this, [this, e] {
        e->waitedMs += kPollMs;
        QString why;
        bool over = !e->mark.isSameRunning();
        if (!over && !e->killed && e->waitedMs >= termWaitMs) {
            // pppd closes the link politely on SIGTERM; one that will not is killed.
            int error = 0;
            e->killed = true;
            if (!e->signal(SIGKILL, error) && error != ESRCH) {
                over = true;
                why = QStringLiteral("pppd (process %1) did not end and could not be killed: %2")
                          .arg(e->mark.pid)
                          .arg(QString::fromLocal8Bit(std::strerror(error)));
            }
        } else if (!over && e->killed && e->waitedMs >= termWaitMs + kAfterKillMs) {
            over = true;
            why = QStringLiteral("pppd (process %1) did not end").arg(e->mark.pid);
        }
        if (!over)
            return;
        e->poll.stop();
        auto done = std::move(e->done);
        // Not at once: this runs inside the timer that goes with it.
        QTimer::singleShot(0, this, [this, e] {
            std::erase_if(leftEnds_, [e](const std::unique_ptr<LeftEnd>& x) { return x.get() == e; });
        });
        done(why);
    });
    e->poll.start(kPollMs);
    leftEnds_.push_back(std::move(end));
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

PppdCall PppdDialer::pppdCall(int passwordFd) const
{
    PppdCall c;
    c.via = target_ == Target::Entry ? PppdCall::Via::Peer
          : target_ == Target::Phone ? PppdCall::Via::Provider
                                     : PppdCall::Via::Nothing;
    c.target = target_ == Target::Entry ? entry_ : phone_;
    c.login = login_;
    c.domain = domain_;
    c.passwordFd = passwordFd;
    c.notifyLinkUp = notifyLinkUp;
    c.pluginOnCommandLine = pluginOnCommandLine;
    return c;
}

QStringList PppdDialer::arguments(int passwordFd) const
{
    return pppdArguments(pppdCall(passwordFd));
}

void PppdDialer::dial()
{
    if (const QString refusal = pppdRefusal(pppdCall(-1)); !refusal.isEmpty())
        throw DialError(refusal.toStdString());

    const QString program = findPppd(fallbackDirs);
    if (program.isEmpty())
        throw DialError("pppd was not found (install the ppp package)");

    hangUp();

    auto run = std::make_unique<Run>();
    run->status.target = target_ == Target::Entry ? entry_ : phone_;
    run->secret = password_;
    run->secret.detach();   // its own copy, for ~Run to wipe
    lastLines_.clear();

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
        if (current_.get() == r)
            sayDialling(*r);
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
        for (const QString& text : takePppdLogLines(run.partial, QByteArrayView(buf, n)))
            line(run, text);
    }
}

void PppdDialer::line(Run& run, const QString& text)
{
    lastLines_.add(pppdShownLine(text, run.secret));
    const PppdLogLine said = takePppdLogLine(text, run.status);
    if (said.localAddress && run.textUp && !run.up) {
        goUp(run);
        return;
    }
    // Details that come after the line is up are passed on.
    if (said.changed && run.up)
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
        ready = ready || pppdSaysReady(QByteArrayView(buf, n));
    }
    if (ready && current_.get() == &run && !run.up) {
        // pppd logs the interface and address before it notifies.
        onOutput(run);
        goUp(run);
    }
}

void PppdDialer::sayDialling(Run& run)
{
    if (run.reported)
        return;
    run.reported = true;
    run.status.state = LinkState::Dialling;
    report(run.status);
}

void PppdDialer::goUp(Run& run)
{
    if (run.up || current_.get() != &run)
        return;
    sayDialling(run);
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
    run.stopWatching();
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
    sayDialling(run);
    if (r < 0) {
        run.status.code = -1;
        run.status.reason = QStringLiteral("pppd ended");
    } else {
        const PppdEnding ending = pppdEnding(status);
        run.status.code = ending.code;
        run.status.reason = pppdReasonWith(ending, pppdDecisiveLine(lastLines_.lines()));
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
