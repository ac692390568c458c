// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Loaded into korrin with LD_PRELOAD: every sync to the disk takes
// SLOWSYNC_MS milliseconds, as on a busy or slow disk, and is recorded in
// SLOWSYNC_LOG as "PID main|worker PATH", main when the calling thread is
// the process's first one (the event loop's).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void slowDown(int fd)
{
    const char* log = getenv("SLOWSYNC_LOG");
    if (log) {
        char link[64], path[512];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        char line[640];
        const int len = snprintf(line, sizeof line, "%d %s %s\n", int(getpid()),
                                 syscall(SYS_gettid) == getpid() ? "main" : "worker", path);
        const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            if (write(out, line, size_t(len)) < 0) {
            }
            close(out);
        }
    }
    const char* ms = getenv("SLOWSYNC_MS");
    const long wait = ms ? atol(ms) : 0;
    timespec ts{wait / 1000, (wait % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

using SyncCall = int (*)(int);

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fsync"));
    slowDown(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fdatasync"));
    slowDown(fd);
    return real(fd);
}
