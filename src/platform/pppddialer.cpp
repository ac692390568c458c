#include "pppddialer.h"
#include "filestore.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

void wipe(QByteArray& b)
{
    if (!b.isEmpty())
        explicit_bzero(b.data(), size_t(b.size()));
    b.clear();
}

void wipe(QString& s)
{
    // Only our own buffer can be wiped; a shared one belongs to its other holders too.
    if (!s.isEmpty() && s.isDetached())
        explicit_bzero(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

QString findPppd(const QStringList& fallback)
{
    QString p = QStandardPaths::findExecutable(QStringLiteral("pppd"));
    if (p.isEmpty() && !fallback.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("pppd"), fallback);
    return p;
}

void sleepMs(int ms)
{
    timespec ts{0, long(ms) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

} // namespace

PppdDialer::PppdDialer()
{
    // A pppd that ends by itself (line dropped, peer hung up) is reaped here.
    reaper_.setInterval(500);
    QObject::connect(&reaper_, &QTimer::timeout, [this] { reap(); });
}

PppdDialer::~PppdDialer()
{
    wipe(password_);
}

void PppdDialer::setText(int dispId, const QString& value)
{
    switch (dispId) {
    case dial::EntryName:
        entry_ = value;
        target_ = Target::Entry;
        break;
    case dial::PhoneNumber:
        phone_ = value;
        target_ = Target::Phone;
        break;
    case dial::UserName:
        login_ = value;
        break;
    case dial::Password:
        wipe(password_);
        password_ = value;
        break;
    case dial::Domain:
        domain_ = value;
        break;
    default:
        throw DialError("no such dialer property");
    }
}

void PppdDialer::call(int dispId)
{
    switch (dispId) {
    case dial::Dial:
        dial();
        break;
    case dial::HangUp:
        hangUp();
        break;
    default:
        throw DialError("no such dialer method");
    }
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
        throw DialError("neither entry name nor phone number set");
    case Target::Entry:
        if (!validEntryName(entry_))
            throw DialError("invalid entry name");
        break;
    case Target::Phone:
        if (!validPhoneNumber(phone_))
            throw DialError("invalid phone number");
        break;
    }
    // pppd reads its options as words and lines; a line break in a name would
    // at best confuse its secrets lookup and logs.
    if (hasControlChar(login_) || hasControlChar(domain_))
        throw DialError("invalid user name or domain");

    const QString program = findPppd(fallbackDirs);
    if (program.isEmpty())
        throw DialError("pppd not found");

    hangUp();

    // An empty password leaves pppd to its secrets files.
    int fds[2] = {-1, -1};
    const bool withPassword = !password_.isEmpty();
    if (withPassword) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw DialError("cannot create password pipe");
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
        wipe(secret);
        ::close(fds[1]);
        if (!complete) {
            ::close(fds[0]);
            throw DialError("cannot hand over the password");
        }
    }
    // The read end reaches pppd under a number of its own, without close-on-exec.
    const int childFd = (fds[0] == 3) ? 4 : 3;

    QList<QByteArray> argBytes;
    argBytes << QFile::encodeName(program);
    for (const QString& a : arguments(withPassword ? childFd : -1))
        argBytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (withPassword)
        posix_spawn_file_actions_adddup2(&fa, fds[0], childFd);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Its own session, so a signal meant for korrin's terminal or group
    // does not take the line down with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const int rc = posix_spawn(&child, argv.front(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (withPassword)
        ::close(fds[0]);
    if (rc != 0)
        throw DialError(std::string("cannot start pppd: ") + std::strerror(rc));
    pid_ = child;
    reaper_.start();
}

void PppdDialer::hangUp()
{
    if (pid_ <= 0)
        return;
    const pid_t child = pid_;
    reaper_.stop();
    ::kill(child, SIGTERM);
    // pppd closes the link politely on SIGTERM; give it a bounded while.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child || (r < 0 && errno == ECHILD)) {
            pid_ = 0;
            return;
        }
        if (waited >= termWaitMs)
            break;
        sleepMs(10);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
}

void PppdDialer::reap()
{
    if (pid_ <= 0) {
        reaper_.stop();
        return;
    }
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = 0;
        reaper_.stop();
    }
}

} // namespace korrin
