// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// One korrin a session, against the real file system and real sockets: the
// folder's checks, the lock, a socket left by a korrin that died, and what a
// caller may and may not make the running one do.

#include "app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korrin;

namespace {

QByteArray path(const QTemporaryDir& dir, const char* name) { return dir.path().toLocal8Bit() + '/' + name; }

int modeOf(const QByteArray& p)
{
    struct stat st;
    return ::lstat(p.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A plain client: sends `bytes` to the socket and returns what comes back
// before the other side closes (or `waitMs` passes).
QByteArray send(const QByteArray& socketPath, const QByteArray& bytes, int waitMs = 5000)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        if (!bytes.isEmpty())
            (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char buf[256];
        while (::poll(&p, 1, waitMs) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
    } else {
        got = "(no connection)";
    }
    ::close(fd);
    return got;
}

// Runs `work` on a thread while this one keeps the event loop going, as
// the running korrin does while a second one asks it; returns its result.
template <typename T, typename F>
T whileServing(F work)
{
    std::atomic<bool> done = false;
    T result{};
    std::thread t([&] {
        result = work();
        done = true;
    });
    while (!done)
        QTest::qWait(10);
    t.join();
    return result;
}

// A connected plain client, or -1.
int connectTo(const QByteArray& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Whether the other side closes `fd` within `waitMs`, having sent nothing.
bool closedWithin(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, waitMs) > 0 && ::read(fd, &c, 1) <= 0;
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

// Leaves a socket file at `p` that nothing listens on, as a killed korrin does.
void leaveDeadSocket(const QByteArray& p)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

} // namespace

TEST(SingleInstance, TheFolderIsThisUsersAloneAndNeverALink)
{
    struct Case {
        const char* what;
        std::function<void(const QByteArray& folder, const QByteArray& elsewhere)> make;
        bool needsRoot;
        bool usable;
        const char* why; // part of the problem when not usable
    };
    const Case cases[] = {
        {"nothing there: made", [](const QByteArray&, const QByteArray&) {}, false, true, ""},
        {"our folder open to all: narrowed", [](const QByteArray& f, const QByteArray&) { ::mkdir(f.constData(), 0777); ::chmod(f.constData(), 0777); },
         false, true, ""},
        {"a link to a folder of ours", [](const QByteArray& f, const QByteArray& e) { ::mkdir(e.constData(), 0700); (void)!::symlink(e.constData(), f.constData()); },
         false, false, "it is a link"},
        {"a plain file", [](const QByteArray& f, const QByteArray&) { ::close(::open(f.constData(), O_CREAT | O_WRONLY, 0600)); },
         false, false, "it is not a folder"},
        {"another user's folder", [](const QByteArray& f, const QByteArray&) { ::mkdir(f.constData(), 0700); (void)!::chown(f.constData(), 65534, 65534); },
         true, false, "it belongs to another user"},
    };
    QStringList notRun;
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            notRun << QString::fromLatin1(c.what);
            continue;
        }
        QTemporaryDir dir;
        const QByteArray folder = path(dir, "korrin");
        c.make(folder, path(dir, "elsewhere"));
        SingleInstance only({folder}, "main-:9");
        const SingleInstance::Start got = only.start(0);
        if (c.usable) {
            EXPECT_EQ(got, SingleInstance::First) << c.what;
            EXPECT_EQ(modeOf(folder), 0700) << c.what;
            EXPECT_EQ(only.socketPath(), folder + "/main-:9.socket") << c.what;
            EXPECT_EQ(modeOf(folder + "/main-:9.lock"), 0600) << c.what;
        } else {
            EXPECT_EQ(got, SingleInstance::Unguarded) << c.what;
            EXPECT_TRUE(only.problem().contains(QString::fromLatin1(c.why))) << c.what << ": " << qPrintable(only.problem());
            EXPECT_EQ(modeOf(path(dir, "elsewhere") + "/main-:9.lock"), -1) << c.what << ": nothing made through the link";
        }
        // With a second place to go, an unusable first one is passed by; a
        // usable one is where the first start holds the lock.
        QTemporaryDir other;
        const QByteArray fallback = path(other, "korrin-0");
        SingleInstance twoPlaces({folder, fallback}, "main-:9");
        EXPECT_EQ(twoPlaces.start(0), c.usable ? SingleInstance::NoAnswer : SingleInstance::First) << c.what;
        EXPECT_EQ(twoPlaces.socketPath(), (c.usable ? folder : fallback) + "/main-:9.socket") << c.what;
    }
    if (!notRun.isEmpty())
        GTEST_SKIP() << "needs root: " << qPrintable(notRun.join(QStringLiteral(", ")));
}

TEST(SingleInstance, ASocketPathTooLongGoesToTheNextFolder)
{
    QTemporaryDir dir;
    const QByteArray deep = path(dir, QByteArray(100, 'd').constData());
    const QByteArray fallback = path(dir, "korrin-0");
    SingleInstance one({deep, fallback}, "main-:9");
    EXPECT_EQ(one.start(0), SingleInstance::First);
    EXPECT_EQ(one.socketPath(), fallback + "/main-:9.socket");
    SingleInstance none({deep}, "main-:9");
    EXPECT_EQ(none.start(0), SingleInstance::Unguarded);
    EXPECT_TRUE(none.problem().contains(QStringLiteral("too long"))) << qPrintable(none.problem());
}

// The running one answers a second start by showing its main window; one
// that is still starting (locked, not yet listening) is waited for; one
// that ended, however, leaves the place free.
TEST(SingleInstance, TheSecondStartTellsTheFirst)
{
    QTemporaryDir dir;
    const QList<QByteArray> folders{path(dir, "korrin")};
    auto first = std::make_unique<SingleInstance>(folders, "main-:9");
    ASSERT_EQ(first->start(0), SingleInstance::First);
    int shown = 0;

    // Locked but not listening yet: the second waits, then starts listening.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QMetaObject::invokeMethod(first.get(), [&] { first->listen([&] { ++shown; }); });
    });
    const auto second = whileServing<SingleInstance::Start>([&] { return SingleInstance(folders, "main-:9").start(5000); });
    late.join();
    EXPECT_EQ(second, SingleInstance::Told);
    EXPECT_EQ(shown, 1);

    EXPECT_EQ(whileServing<SingleInstance::Start>([&] { return SingleInstance(folders, "main-:9").start(5000); }),
              SingleInstance::Told);
    EXPECT_EQ(shown, 2);
    // A display of its own is a session of its own.
    SingleInstance elsewhere(folders, "main-:10");
    EXPECT_EQ(elsewhere.start(0), SingleInstance::First);

    // Locked and never answering: the second gives up when its time is up.
    first->stop();
    SingleInstance impatient(folders, "main-:9");
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(impatient.start(400), SingleInstance::NoAnswer);
    EXPECT_GE(waited.elapsed(), 400);
    EXPECT_FALSE(impatient.problem().isEmpty());

    // Ended: its lock went with it, its socket file may stay behind.
    first.reset();
    leaveDeadSocket(folders[0] + "/main-:9.socket");
    SingleInstance next(folders, "main-:9");
    ASSERT_EQ(next.start(0), SingleInstance::First);
    ASSERT_TRUE(next.listen([&] { ++shown; })) << qPrintable(next.problem());
    EXPECT_EQ(whileServing<QByteArray>([&] { return send(next.socketPath(), "show\n"); }), "shown\n");
    EXPECT_EQ(shown, 3);
}

// Only the one request is heard; whatever else reaches the socket changes
// nothing, and the running one still answers the next caller.
TEST(SingleInstance, AnythingButTheRequestIsIgnored)
{
    QTemporaryDir dir;
    SingleInstance running({path(dir, "korrin")}, "main-:9");
    ASSERT_EQ(running.start(0), SingleInstance::First);
    int shown = 0;
    ASSERT_TRUE(running.listen([&] { ++shown; }));
    const QByteArray socket = running.socketPath();
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"another word", "quit\n"},
        {"the word in capitals", "SHOW\n"},
        {"the word with more on the line", "showx\n"},
        {"a long stream", QByteArray(64 * 1024, 's')},
        {"nothing at all (dropped when its time is up)", ""},
        {"half the word, then silence", "sho"},
        {"a null byte", QByteArray("show\0\n", 6)},
    };
    for (const auto& c : cases) {
        const QByteArray reply = whileServing<QByteArray>([&] { return send(socket, c.bytes); });
        EXPECT_EQ(reply, QByteArray()) << c.what;
        EXPECT_EQ(shown, 0) << c.what;
    }
    EXPECT_EQ(whileServing<QByteArray>([&] { return send(socket, "show\n"); }), "shown\n");
    EXPECT_EQ(shown, 1);
}

// Callers that connect and say nothing, or not all of the request, are read
// only when they send: the event loop runs on, a later caller is answered at
// once, a slow one is still heard, and the silent ones are dropped when their
// time is up, leaving no descriptor open.
TEST(SingleInstance, SilentCallersDoNotHoldUpTheRunningOne)
{
    QTemporaryDir dir;
    SingleInstance running({path(dir, "korrin")}, "main-:9");
    ASSERT_EQ(running.start(0), SingleInstance::First);
    int shown = 0;
    ASSERT_TRUE(running.listen([&] { ++shown; }));
    const QByteArray socket = running.socketPath();
    const int listening = openDescriptors();

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    tick.start(20);

    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(socket);
        ASSERT_GE(fd, 0);
        if (i % 2)
            (void)!::send(fd, "sho", 3, MSG_NOSIGNAL);
        silent.push_back(fd);
    }
    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(whileServing<QByteArray>([&] { return send(socket, "show\n"); }), "shown\n");
    EXPECT_LT(answered.elapsed(), 1000) << "the request waited for the silent callers";
    const QByteArray slow = whileServing<QByteArray>([&] {
        // The request in two pieces, well within the caller's time.
        const int fd = connectTo(socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        (void)!::send(fd, "sh", 2, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)!::send(fd, "ow\n", 3, MSG_NOSIGNAL);
        QByteArray got;
        pollfd p{fd, POLLIN, 0};
        char buf[16];
        for (ssize_t n; ::poll(&p, 1, 3000) > 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        ::close(fd);
        return got;
    });
    EXPECT_EQ(slow, "shown\n");
    EXPECT_EQ(shown, 2);
    EXPECT_LT(longestGap, 1000) << "the event loop stood still";
    EXPECT_GT(lastTick, 0) << "the timer never ran";

    const bool allDropped = whileServing<bool>([&] {
        bool all = true;
        for (const int fd : silent)
            all = closedWithin(fd, 6000) && all;
        return all;
    });
    EXPECT_TRUE(allDropped);
    EXPECT_GE(clock.elapsed(), 1500) << "dropped before their time was up";
    for (const int fd : silent)
        ::close(fd);
    QTest::qWait(50);
    EXPECT_EQ(openDescriptors(), listening) << "a caller's descriptor was left open";
}

// Whatever a korrin that died left at the socket's place is replaced by the
// next one's socket.
TEST(SingleInstance, WhatIsLeftAtTheSocketsPlaceIsReplaced)
{
    const struct {
        const char* what;
        std::function<void(const QByteArray& socket)> make;
    } cases[] = {
        {"a socket nothing listens on", [](const QByteArray& s) { leaveDeadSocket(s); }},
        {"a plain file", [](const QByteArray& s) { ::close(::open(s.constData(), O_CREAT | O_WRONLY, 0600)); }},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QByteArray folder = path(dir, "korrin");
        ::mkdir(folder.constData(), 0700);
        c.make(folder + "/main-:9.socket");
        SingleInstance next({folder}, "main-:9");
        ASSERT_EQ(next.start(0), SingleInstance::First) << c.what;
        int shown = 0;
        ASSERT_TRUE(next.listen([&] { ++shown; })) << c.what << ": " << qPrintable(next.problem());
        EXPECT_EQ(whileServing<QByteArray>([&] { return send(next.socketPath(), "show\n"); }), "shown\n") << c.what;
        EXPECT_EQ(shown, 1) << c.what;
    }
}

// A socket's path has room for 107 bytes: one that long is listened on and
// reached; one byte more, and korrin runs without the guard and says why.
TEST(SingleInstance, TheSocketPathFitsOrIsRefused)
{
    QTemporaryDir dir;
    const QByteArray base = dir.path().toLocal8Bit() + '/';
    const QByteArray suffix = "/main-:9.socket";
    for (const int length : {107, 108}) {
        const qsizetype pad = length - base.size() - suffix.size();
        ASSERT_GT(pad, 0);
        const QByteArray folder = base + QByteArray(pad, char('a' + length % 26));
        ASSERT_EQ(folder.size() + suffix.size(), length);
        SingleInstance running({folder}, "main-:9");
        const SingleInstance::Start got = running.start(0);
        if (length == 108) {
            EXPECT_EQ(got, SingleInstance::Unguarded) << length;
            EXPECT_TRUE(running.problem().contains(QStringLiteral("too long"))) << qPrintable(running.problem());
            EXPECT_FALSE(running.listen([] {})) << length;
            continue;
        }
        ASSERT_EQ(got, SingleInstance::First) << length;
        int shown = 0;
        ASSERT_TRUE(running.listen([&] { ++shown; })) << qPrintable(running.problem());
        EXPECT_EQ(whileServing<SingleInstance::Start>([&] { return SingleInstance({folder}, "main-:9").start(5000); }),
                  SingleInstance::Told);
        EXPECT_EQ(shown, 1);
    }
}

// Stopping closes the socket and whoever is on it, and takes the socket file
// away; listening again, the running one is reached again.
TEST(SingleInstance, StopClosesAndListeningAgainAnswers)
{
    QTemporaryDir dir;
    SingleInstance running({path(dir, "korrin")}, "main-:9");
    ASSERT_EQ(running.start(0), SingleInstance::First);
    int shown = 0;
    ASSERT_TRUE(running.listen([&] { ++shown; }));
    const QByteArray socket = running.socketPath();
    const int caller = connectTo(socket);
    ASSERT_GE(caller, 0);
    QTest::qWait(100);
    running.stop();
    EXPECT_TRUE(closedWithin(caller, 1000)) << "a caller was left hanging";
    ::close(caller);
    EXPECT_EQ(modeOf(socket), -1) << "the socket file stayed";
    EXPECT_EQ(connectTo(socket), -1);

    ASSERT_TRUE(running.listen([&] { ++shown; })) << qPrintable(running.problem());
    ASSERT_TRUE(running.listen([&] { shown += 10; })) << qPrintable(running.problem());
    EXPECT_EQ(whileServing<QByteArray>([&] { return send(socket, "show\n"); }), "shown\n");
    EXPECT_EQ(shown, 10);
}

// Another user cannot reach the socket through the private folder; should
// one reach it all the same (the folder and socket opened up here by hand),
// what they send is not heard.
TEST(SingleInstance, AnotherUserIsNotHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Under a folder that anyone may pass through, as /tmp is on most machines.
    QByteArray base;
    for (const char* candidate : {"/tmp", "/var/tmp", "/dev/shm"}) {
        struct stat st;
        if (::stat(candidate, &st) == 0 && (st.st_mode & 01777) == 01777) {
            base = candidate;
            break;
        }
    }
    if (base.isEmpty())
        GTEST_SKIP() << "no folder here that every user may enter";
    QTemporaryDir dir(QString::fromLocal8Bit(base) + QStringLiteral("/korrin-test-XXXXXX"));
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    SingleInstance running({path(dir, "korrin")}, "main-:9");
    ASSERT_EQ(running.start(0), SingleInstance::First);
    int shown = 0;
    ASSERT_TRUE(running.listen([&] { ++shown; }));
    const QByteArray socket = running.socketPath();

    // As user nobody, through the private folder as it is, then opened up.
    // The child makes system calls only: this process has threads.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.constData(), size_t(socket.size()));
    auto asNobody = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(1);
            (void)!::send(fd, "show\n", 5, MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            char buf[16];
            const bool answered = ::poll(&p, 1, 3000) > 0 && ::read(fd, buf, sizeof buf) > 0;
            ::_exit(answered ? 2 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(whileServing<int>(asNobody), 1) << "the private folder lets another user through";
    ::chmod(path(dir, "korrin").constData(), 0755);
    ::chmod(socket.constData(), 0777);
    EXPECT_EQ(whileServing<int>(asNobody), 0) << "connected, and the connection closed without an answer";
    EXPECT_EQ(shown, 0);
}

// Whatever took the lock file's place while the folder was open to others
// (a link to a file of ours elsewhere, a folder) is put out of the way, and
// what a link pointed to is left as it was.
TEST(SingleInstance, WhatStandsInTheLockFilesPlaceIsReplaced)
{
    const struct {
        const char* what;
        std::function<void(const QByteArray& lock, const QByteArray& elsewhere)> make;
    } cases[] = {
        {"a link to a file of ours", [](const QByteArray& l, const QByteArray& e) {
             const int fd = ::open(e.constData(), O_CREAT | O_WRONLY, 0644);
             (void)!::write(fd, "keep", 4);
             ::close(fd);
             (void)!::symlink(e.constData(), l.constData());
         }},
        {"a dangling link", [](const QByteArray& l, const QByteArray& e) { (void)!::symlink(e.constData(), l.constData()); }},
        {"an empty folder", [](const QByteArray& l, const QByteArray&) { ::mkdir(l.constData(), 0700); }},
        {"a pipe", [](const QByteArray& l, const QByteArray&) { ::mkfifo(l.constData(), 0600); }},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QByteArray folder = path(dir, "korrin");
        ::mkdir(folder.constData(), 0700);
        const QByteArray elsewhere = path(dir, "elsewhere");
        c.make(folder + "/main-:9.lock", elsewhere);
        SingleInstance one({folder}, "main-:9");
        EXPECT_EQ(one.start(0), SingleInstance::First) << c.what << ": " << qPrintable(one.problem());
        struct stat st;
        EXPECT_TRUE(::lstat((folder + "/main-:9.lock").constData(), &st) == 0 && S_ISREG(st.st_mode)) << c.what;
        QFile kept(QString::fromLocal8Bit(elsewhere));
        if (kept.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(kept.readAll(), "keep") << c.what;
        }
        // And the lock taken there holds.
        EXPECT_EQ(SingleInstance({folder}, "main-:9").start(0), SingleInstance::NoAnswer) << c.what;
    }
}

TEST(SingleInstance, TheSessionIsTheDisplay)
{
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY"};
    QByteArray saved[2];
    for (int i = 0; i < 2; ++i)
        saved[i] = qgetenv(names[i]);
    const struct {
        const char* display;
        const char* wayland;
        const char* name;
    } cases[] = {
        {":0", "", "main-:0"},
        {":0.0", "", "main-:0"},  // the same display as ":0"
        {"localhost:10.0", "wayland-0", "main-localhost:10"},
        {"", "wayland-0", "main-wayland-0"},
        {"", "/run/user/1000/wayland 1", "main-_run_user_1000_wayland_1"},
        {"", "", "main-none"},
        {":1/../../x", "", "main-:1_.._.._x"},
    };
    for (const auto& c : cases) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(SingleInstance::sessionName(), QByteArray(c.name)) << c.display << " " << c.wayland;
    }
    for (int i = 0; i < 2; ++i)
        qputenv(names[i], saved[i]);
}

