// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korrin {

// Makes what was written to files durable on a thread of its own, so that
// the event loop never waits for a slow disk. A path asked for again while
// still waiting is synced once. A plain file is synced, and a folder (for the
// names in it); a path that is gone, or anything else, is passed over: there
// is nothing of ours in it to keep. flush() may be called from any thread.
class BackgroundSync {
public:
    BackgroundSync() = default;
    // Waits for what was asked for.
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    void request(const QByteArray& path);
    // Returns once everything asked for before the call is synced.
    void flush();
    // How many syncs were done, for tests.
    int synced() const;

private:
    void run();

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<QByteArray> queue_;
    bool busy_ = false;
    bool stop_ = false;
    int synced_ = 0;
    std::thread worker_;
};

} // namespace korrin
