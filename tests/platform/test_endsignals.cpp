// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/endsignals.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace korrin;

// Each ending signal reaches the event loop instead of ending the test
// program; once the handler is gone, the default comes back.
TEST(EndSignals, EachEndingSignalRunsTheEndOnTheEventLoop)
{
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QEventLoop loop;
        int ended = 0;
        EndSignals handler([&] {
            ++ended;
            loop.quit();
        });
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_EQ(ended, 0) << "the end runs from the event loop, not the handler";
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(ended, 1);
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
