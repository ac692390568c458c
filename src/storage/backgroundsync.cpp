// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/backgroundsync.h"

#include <algorithm>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korrin {

namespace {

// Never waits on a pipe or a device that took the file's place.
bool syncPath(const QByteArray& path)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOFOLLOW refuses a symlink as the
    // last name. A path that cannot be opened returns false and is not counted.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The type is checked on the descriptor itself, so it is what was actually opened that
    // decides.
    const bool done = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

} // namespace

BackgroundSync::~BackgroundSync()
{
    {
        const std::lock_guard<std::mutex> g(m_);
        // The flag is set under the lock so that the worker's wait predicate sees it. The worker
        // still drains the queue before returning.
        stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void BackgroundSync::request(const QByteArray& path)
{
    {
        const std::lock_guard<std::mutex> g(m_);
        // A path still waiting is not queued twice. A path being synced right now has already left
        // the queue, so it is queued again.
        if (std::find(queue_.begin(), queue_.end(), path) == queue_.end())
            queue_.push_back(path);
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: sync here, as if there were no worker.
                queue_.clear();
                // With no worker ever started, the queue held only this path, so clearing it keeps
                // flush from waiting forever.
                if (syncPath(path))
                    ++synced_;
                return;
            }
        }
    }
    cv_.notify_all();
}

void BackgroundSync::flush()
{
    std::unique_lock<std::mutex> g(m_);
    // It waits until the queue is empty and no sync is in progress. The worker notifies after each
    // item it finishes.
    cv_.wait(g, [&] { return queue_.empty() && !busy_; });
}

int BackgroundSync::synced() const
{
    const std::lock_guard<std::mutex> g(m_);
    return synced_;
}

void BackgroundSync::run()
{
    ::pthread_setname_np(::pthread_self(), "korrin-sync");
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, with nothing left to do
        const QByteArray path = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // The lock is released during fsync, so request, flush and synced do not wait on the disk.
        g.unlock();
        const bool done = syncPath(path);
        g.lock();
        busy_ = false;
        if (done)
            ++synced_;
        cv_.notify_all();
    }
}

} // namespace korrin
