// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/processmark.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace korrin {

namespace {

struct Stat {
    char state = 0;
    qint64 started = -1;
};

// Fields 3 and 22 of /proc/PID/stat; the name in field 2 may hold blanks and
// parentheses, so the fields are counted from its last ')'.
Stat statOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kState = 3 - 3, kStartTime = 22 - 3; // fields after the name begin at 3
    if (fields.size() <= kStartTime || fields[kState].isEmpty())
        return {};
    bool ok = false;
    const qint64 v = fields[kStartTime].toLongLong(&ok);
    return {fields[kState][0], ok ? v : -1};
}

} // namespace

QString ProcessMark::currentBoot()
{
    static const QString boot = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    }();
    return boot;
}

ProcessMark ProcessMark::self()
{
    return of(::getpid());
}

ProcessMark ProcessMark::of(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return {};
    return {pid, currentBoot(), statOf(pid).started};
}

bool ProcessMark::isRunning() const
{
    // 0 and negative numbers would name process groups to kill().
    if (pid <= 0 || pid > INT_MAX)
        return false;
    const QString thisBoot = currentBoot();
    if (!boot.isEmpty() && !thisBoot.isEmpty() && boot != thisBoot)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    const Stat seen = statOf(pid);
    // A process that has ended but not yet been waited for runs no more.
    if (seen.state == 'Z' || seen.state == 'X')
        return false;
    // Alive, but perhaps another process that was given the same number.
    return started < 0 || seen.started < 0 || seen.started == started;
}

bool ProcessMark::isSameRunning() const
{
    if (pid <= 0 || pid > INT_MAX || started < 0 || boot.isEmpty() || boot != currentBoot())
        return false;
    const Stat seen = statOf(pid);
    return seen.started == started && seen.state != 0 && seen.state != 'Z' && seen.state != 'X';
}

} // namespace korrin
