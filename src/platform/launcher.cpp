// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/launcher.h"
#include "platform/pidfd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korrin {

namespace {

using Ended = std::function<void(int status)>;

// Our child until it ends; reaped then, so none is left as our zombie. ended
// hears its wait status, on the event loop.
void reapWhenItEnds(pid_t pid, Ended ended)
{
    const int fd = openPidfd(pid);
    if (fd < 0) {
        // Kernels before 5.3 have no pidfd: a thread waits instead.
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            pid_t got;
            while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got == pid && ended && QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), [ended, status] { ended(status); },
                                          Qt::QueuedConnection);
        }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid, ended] {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
        if (got == pid && ended)
            ended(status);
    });
}

// posix_spawn rather than fork: a fork copies korrin's whole memory map, and
// its copy-on-write faults cost tens of milliseconds of the event loop on a
// virtual machine, twice at each Connect. The exec's failure comes back as
// the result, as it did.
bool spawnDetached(const QString& program, const QStringList& arguments, Ended ended = {})
{
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        bytes << QFile::encodeName(a);
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    reapWhenItEnds(pid, std::move(ended));
    return true;
}

} // namespace

bool ProcessLauncher::start(const QString& program)
{
    if (program.isEmpty())
        return false;
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    return spawnDetached(found, {});
}

bool ProcessLauncher::open(const QString& path, std::function<void()> failed)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    Ended ended;
    if (failed) {
        QElapsedTimer since;
        since.start();
        ended = [failed = std::move(failed), since](int status) {
            const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!opened && since.elapsed() < kOpenerVerdictMs)
                failed();
        };
    }
    // An absolute path cannot be mistaken for one of the opener's options.
    return spawnDetached(opener, {info.absoluteFilePath()}, std::move(ended));
}

} // namespace korrin
