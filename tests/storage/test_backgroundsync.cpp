// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/backgroundsync.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

using namespace korrin;

// Only a plain file or a folder is synced; whatever else stands at the path
// is passed over without waiting on it, so flushing never hangs.
TEST(BackgroundSync, SyncsPlainFilesAndNeverWaitsOnAnythingElse)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    struct Case {
        const char* what;
        std::function<void(const QByteArray&)> make;
        int synced;
    } cases[] = {
        {"plain file", [](const QByteArray& p) { writeFileBytes(QFile::decodeName(p), "x"); }, 1},
        {"nothing there", [](const QByteArray&) {}, 0},
        {"a pipe", [](const QByteArray& p) { ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); }, 0},
        {"a folder", [](const QByteArray& p) { ASSERT_EQ(::mkdir(p.constData(), 0700), 0); }, 1},
        {"a link to a plain file",
         [&](const QByteArray& p) {
             writeFileBytes(base + QStringLiteral("/target"), "x");
             ASSERT_EQ(::symlink("target", p.constData()), 0);
         },
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray path = QFile::encodeName(base + QStringLiteral("/f%1").arg(n++));
        c.make(path);
        BackgroundSync sync;
        sync.request(path);
        sync.request(path);
        sync.flush();
        // Asked twice before the worker got to it, or after: at most twice.
        EXPECT_GE(sync.synced(), c.synced);
        EXPECT_LE(sync.synced(), 2 * c.synced);
    }
}
