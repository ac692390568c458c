// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Telling one process from another that has its number: the loose check
// keeps a row whose writer may still run, the strict one is what a signal
// waits for, so it never reaches a process that was given the number since.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/processmark.h"
#include "testsupport.h"

namespace korrin {
namespace {

TEST(ProcessMark, OnlyTheVeryProcessCountsAsTheSameOne)
{
    const ProcessMark self = ProcessMark::self();
    ASSERT_GE(self.started, 0) << "no start time in /proc";
    ASSERT_FALSE(self.boot.isEmpty()) << "no boot id in /proc";

    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    // A child that runs until its pipe closes, and one that has exited and
    // is not waited for yet.
    const pid_t live = test::spawnChild([&] {
        ::close(hold[1]);
        char c = 0;
        return ::read(hold[0], &c, 1) == 0 ? 0 : 1;
    });
    ::close(hold[0]);
    const pid_t zombie = test::spawnChild([] { return 0; });
    ASSERT_TRUE(test::waitUntil([&] {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == zombie;
    }));
    const ProcessMark child = ProcessMark::of(live);
    ASSERT_EQ(child.pid, qint64(live));

    const struct {
        const char* what;
        ProcessMark mark;
        bool same;     // isSameRunning
        bool running;  // isRunning: doubt counts as running
    } cases[] = {
        {"this process", self, true, true},
        {"a child that runs", child, true, true},
        {"its number, started at another tick (given to another process)", {live, self.boot, child.started + 1}, false, false},
        {"its number, start time unknown", {live, self.boot, -1}, false, true},
        {"its number, boot unknown", {live, QString(), child.started}, false, true},
        {"its number in another boot", {live, QStringLiteral("0b5e1d7c-0000-4000-8000-000000000000"), child.started}, false, false},
        {"a child that has exited, not yet waited for", ProcessMark{zombie, self.boot, -1}, false, false},
        {"no pid", {0, self.boot, self.started}, false, false},
        {"a negative pid (a process group to kill())", {-1, self.boot, self.started}, false, false},
        {"a pid past the largest", {qint64(INT_MAX) + 1, self.boot, self.started}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.mark.isSameRunning(), c.same);
        EXPECT_EQ(c.mark.isRunning(), c.running);
    }

    ::close(hold[1]);
    EXPECT_EQ(test::childExitCode(live), 0);
    EXPECT_EQ(test::childExitCode(zombie), 0);
    EXPECT_FALSE(child.isSameRunning()) << "a child that ended and was waited for";
}

} // namespace
} // namespace korrin
