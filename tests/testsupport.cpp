// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

namespace korrin::test {

void processEvents()
{
    // Repeats so that events or deletions posted while one round is handled are run in the next;
    // sending DeferredDelete explicitly makes deleteLater objects go even without a running event
    // loop.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace korrin::test

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace korrin::test {

pid_t spawnChild(const std::function<int()>& f)
{
    const pid_t pid = ::fork();
    // The child leaves only through _exit, so it never returns into the test or runs the forked
    // copy's exit handlers.
    if (pid == 0) {
        int code = 3;
        try {
            code = f();
        } catch (...) {
            // An exception escaping f becomes exit code 4.
            code = 4;
        }
        ::_exit(code);
    }
    return pid;
}

int childExitCode(pid_t pid)
{
    int status = 0;
    pid_t r;
    // Retries when a signal interrupts waitpid.
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1.
    if (r != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handles events for at most 10 ms, then sleeps briefly so polling does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace korrin::test
