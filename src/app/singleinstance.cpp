// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/singleinstance.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korrin {

namespace {

// The one thing a second korrin may ask, and the answer once it is done.
constexpr char kRequest[] = "show\n";
constexpr char kReply[] = "shown\n";
constexpr qsizetype kRequestSize = sizeof kRequest - 1;
constexpr qsizetype kReplySize = sizeof kReply - 1;
// A caller that says nothing useful in this time is dropped.
constexpr int kRequestMs = 2000;
constexpr auto kRetry = std::chrono::milliseconds(50);
// Callers that have connected but not yet been taken on.
constexpr int kBacklog = 50;
// When no descriptor is to be had for a caller, accepting rests this long
// rather than being woken again at once.
constexpr int kAcceptPauseMs = 100;

using Clock = std::chrono::steady_clock;

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString at(const QByteArray& path, const QString& why)
{
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), why);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A folder of this user's alone, as the settings store keeps its own, and
// never through a link: in /tmp anyone may have made the name first.
int openPrivateFolder(const QByteArray& path, QString& why)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        why = at(path, errorText(errno));
        return -1;
    }
    Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            why = at(path, QStringLiteral("it is a link"));
        else if (err == ENOTDIR)
            why = at(path, QStringLiteral("it is not a folder"));
        else
            why = at(path, errorText(err));
        return -1;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        why = at(path, errorText(errno));
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        why = at(path, QStringLiteral("it belongs to another user"));
        return -1;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        why = at(path, errorText(errno));
        return -1;
    }
    return fd.release();
}

bool ownPlainFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Opens the lock file in the folder; whatever else stands in its place
// (left there while the folder was open to others) is removed first.
int openLockFile(int folder, const QByteArray& name)
{
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd fd(::openat(folder, name.constData(), flags, 0600));
    if (fd.get() >= 0 && ownPlainFile(fd.get()))
        return fd.release();
    const int err = errno;
    if (fd.get() < 0 && err != ELOOP && err != EISDIR && err != ENXIO && err != EACCES)
        return -1;
    if (::unlinkat(folder, name.constData(), 0) != 0 && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0)
        return -1;
    Fd again(::openat(folder, name.constData(), flags | O_EXCL, 0600));
    return again.get() >= 0 && ownPlainFile(again.get()) ? again.release() : -1;
}

// Asks the korrin listening at `path` to show its main window; true once it
// says it did. False when nothing listens there (yet, or any more), or it
// does not answer by the deadline.
bool tell(const QByteArray& path, Clock::time_point deadline)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    if (::send(fd.get(), kRequest, size_t(kRequestSize), MSG_NOSIGNAL) != kRequestSize)
        return false;
    QByteArray got;
    while (got.size() < kReplySize) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char buf[sizeof kReply];
        const ssize_t n = ::read(fd.get(), buf, size_t(kReplySize - got.size()));
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false; // it ended before it answered
        got.append(buf, n);
    }
    return got == kReply;
}

// One caller on the socket, heard until it has said the request; dropped
// when it says anything else, closes, or its time is up. Nothing waits on
// it: its socket is read only when there is something to read.
class Caller : public QObject {
public:
    Caller(int fd, const std::function<void()>* show, QObject* parent)
        : QObject(parent), fd_(fd), show_(show), notifier_(fd, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &Caller::read);
        QTimer::singleShot(kRequestMs, this, &Caller::drop);
    }
    ~Caller() override { close(); }

    void drop()
    {
        close();
        deleteLater();
    }

private:
    void close()
    {
        if (fd_ < 0)
            return;
        // Off the event loop before the descriptor goes.
        notifier_.setEnabled(false);
        ::close(fd_);
        fd_ = -1;
    }

    void read()
    {
        // Never more than the request is read.
        char buf[kRequestSize];
        const ssize_t n = ::read(fd_, buf, size_t(kRequestSize - got_.size()));
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            drop();
            return;
        }
        got_.append(buf, n);
        if (!QByteArray(kRequest).startsWith(got_)) {
            drop();
            return;
        }
        if (got_.size() < kRequestSize)
            return;
        notifier_.setEnabled(false);
        if (*show_)
            (*show_)();
        // The socket's buffer is empty: the short reply goes in at once.
        (void)!::send(fd_, kReply, size_t(kReplySize), MSG_NOSIGNAL);
        drop();
    }

    int fd_;
    const std::function<void()>* show_;
    QByteArray got_;
    QSocketNotifier notifier_;
};

} // namespace

QList<QByteArray> SingleInstance::sessionFolders()
{
    QList<QByteArray> folders;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/'))
        folders << runtime + "/korrin";
    folders << "/tmp/korrin-" + QByteArray::number(::geteuid());
    return folders;
}

QByteArray SingleInstance::sessionName()
{
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        display = qgetenv("WAYLAND_DISPLAY");
    // ":0" and ":0.0" are the same display: the screen is left out.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.lastIndexOf('.');
    if (colon >= 0 && dot > colon + 1 && dot + 1 < display.size()
        && std::all_of(display.begin() + dot + 1, display.end(), [](char c) { return c >= '0' && c <= '9'; }))
        display.truncate(dot);
    QByteArray name = "main-";
    for (const char c : display.left(64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == ':' || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return display.isEmpty() ? name + "none" : name;
}

SingleInstance::SingleInstance(QList<QByteArray> folders, QByteArray name, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), name_(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    stop();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::openLock(const QByteArray& folder, QString& why)
{
    const QByteArray socket = folder + '/' + name_ + ".socket";
    if (size_t(socket.size()) >= sizeof(sockaddr_un::sun_path)) {
        why = at(socket, QStringLiteral("the path is too long for a socket"));
        return false;
    }
    Fd dir(openPrivateFolder(folder, why));
    if (dir.get() < 0)
        return false;
    lockFd_ = openLockFile(dir.get(), name_ + ".lock");
    if (lockFd_ < 0) {
        why = at(folder + '/' + name_ + ".lock", errorText(errno));
        return false;
    }
    socketPath_ = socket;
    return true;
}

SingleInstance::Start SingleInstance::start(int waitMs)
{
    problem_.clear();
    if (lockFd_ < 0) {
        QStringList whys;
        for (const QByteArray& folder : folders_) {
            QString why;
            if (openLock(folder, why))
                break;
            whys << why;
        }
        if (lockFd_ < 0) {
            problem_ = QStringLiteral("cannot make sure that only one korrin runs: %1").arg(whys.join(QStringLiteral("; ")));
            return Unguarded;
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return First;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            problem_ = QStringLiteral("cannot make sure that only one korrin runs: %1")
                           .arg(at(socketPath_.chopped(6) + "lock", errorText(errno)));
            return Unguarded;
        }
        // The one that holds the lock may still be starting, or ending.
        if (tell(socketPath_, deadline))
            return Told;
        if (Clock::now() >= deadline) {
            problem_ = QStringLiteral("korrin is running already but does not answer");
            return NoAnswer;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

bool SingleInstance::listen(std::function<void()> show)
{
    if (!locked_)
        return false;
    show_ = std::move(show);
    stop();
    const QString path = QString::fromLocal8Bit(socketPath_);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(socketPath_.size()) >= sizeof addr.sun_path) {
        problem_ = QStringLiteral("cannot listen at %1: the path is too long for a socket").arg(path);
        return false;
    }
    std::memcpy(addr.sun_path, socketPath_.constData(), size_t(socketPath_.size()));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Only a korrin that died can have left a socket here: the lock is ours.
    if (fd.get() < 0 || (::unlink(socketPath_.constData()) != 0 && errno != ENOENT)
        || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd.get(), kBacklog) != 0) {
        problem_ = QStringLiteral("cannot listen at %1: %2").arg(path, errorText(errno));
        return false;
    }
    listenFd_ = fd.release();
    listening_ = new QObject(this);
    accepting_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, listening_);
    connect(accepting_, &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void SingleInstance::accept()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                QSocketNotifier* notifier = accepting_;
                notifier->setEnabled(false);
                QTimer::singleShot(kAcceptPauseMs, notifier, [notifier] { notifier->setEnabled(true); });
            }
            return;
        }
        // The folder keeps others out; should one reach the socket all the
        // same, it is not heard.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        new Caller(fd, &show_, listening_);
    }
}

void SingleInstance::stop()
{
    if (!listening_)
        return;
    // Everything is closed now; the objects go once the event loop is back,
    // as this may be called from within a caller's show().
    accepting_->setEnabled(false);
    for (QObject* child : listening_->children())
        if (auto* caller = dynamic_cast<Caller*>(child))
            caller->drop();
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(socketPath_.constData());
    listening_->deleteLater();
    listening_ = nullptr;
    accepting_ = nullptr;
}

} // namespace korrin
