// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/launcher.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

using namespace korrin;

namespace {

bool waitForFile(const QString& path)
{
    return korrin::test::waitUntil([&] { return QFile::exists(path); });
}


class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        bin = tmp.filePath(QStringLiteral("bin"));
        out = tmp.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(out));
        oldPath = qgetenv("PATH");
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    // A script that writes its pid and its arguments into out/NAME, renamed
    // into place when complete, and ends with the status given.
    void script(const QString& name, int status = 0)
    {
        const QString path = bin + u'/' + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '%1.tmp'\n"
                               "mv '%1.tmp' '%1'\n"
                               "exit %2\n").arg(out + u'/' + name).arg(status).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList lines(const QString& name)
    {
        QStringList l = QString::fromUtf8(fileBytes(out + u'/' + name)).split(u'\n');
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

    QTemporaryDir tmp;
    QString bin, out;
    QByteArray oldPath;
    ProcessLauncher launcher;
};

TEST_F(LauncherTest, StartsProgramFromPathWithoutArgumentsOrZombie)
{
    script(QStringLiteral("probe"));
    ASSERT_TRUE(launcher.start(QStringLiteral("probe")));
    ASSERT_TRUE(waitForFile(out + QStringLiteral("/probe")));
    const QStringList got = lines(QStringLiteral("probe"));
    ASSERT_EQ(got.size(), 1) << got.join(u' ').toStdString();   // the pid, no arguments
    // Reaped from the event loop once it ends: no zombie is left behind.
    const pid_t pid = pid_t(got[0].toInt());
    int status = 0;
    // Watched through /proc, not waitpid, which would reap it for the launcher.
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    EXPECT_TRUE(korrin::test::waitUntil([&] { return !QFileInfo::exists(proc); })) << "left as a zombie";
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(LauncherTest, MissingProgramIsNotStarted)
{
    EXPECT_FALSE(launcher.start(QStringLiteral("korrin-no-such-program")));
    EXPECT_FALSE(launcher.start(QString()));
}

TEST_F(LauncherTest, OpensExistingDocumentAsOneAbsoluteArgument)
{
    script(QStringLiteral("xdg-open"));
    const QString doc = tmp.filePath(QStringLiteral("-a b;$(x)'.htm"));
    QFile(doc).open(QIODevice::WriteOnly);

    // Relative, and looking like an option until made absolute.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    const bool opened = launcher.open(QStringLiteral("-a b;$(x)'.htm"));
    QDir::setCurrent(oldCwd);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(waitForFile(out + QStringLiteral("/xdg-open")));
    EXPECT_EQ(lines(QStringLiteral("xdg-open")).mid(1), QStringList{QFileInfo(doc).absoluteFilePath()});
}

// xdg-open on a desktop without a browser starts, then ends with a failure
// (3: no program for the document): that is reported, so that the caller can
// show the document another way. Success is not.
TEST_F(LauncherTest, OpenerThatEndsWithAFailureIsReported)
{
    const QString doc = tmp.filePath(QStringLiteral("help.htm"));
    QFile(doc).open(QIODevice::WriteOnly);
    const struct {
        int status;
        bool reported;
    } cases[] = {{3, true}, {4, true}, {1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        QFile::remove(out + QStringLiteral("/xdg-open"));
        script(QStringLiteral("xdg-open"), c.status);
        int failures = 0;
        ASSERT_TRUE(launcher.open(doc, [&] { ++failures; }));
        ASSERT_TRUE(waitForFile(out + QStringLiteral("/xdg-open")));
        const pid_t pid = pid_t(lines(QStringLiteral("xdg-open")).value(0).toInt());
        // Reaped, and so heard, by the event loop.
        ASSERT_TRUE(korrin::test::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
        if (c.reported)
            EXPECT_TRUE(korrin::test::waitUntil([&] { return failures > 0; }));
        else
            korrin::test::processEvents();
        EXPECT_EQ(failures, c.reported ? 1 : 0);
    }
}

TEST_F(LauncherTest, OpenFailsForMissingDocumentOrOpener)
{
    const QString doc = tmp.filePath(QStringLiteral("help.htm"));
    QFile(doc).open(QIODevice::WriteOnly);
    qputenv("PATH", bin.toLocal8Bit());   // no opener anywhere on PATH
    EXPECT_FALSE(launcher.open(doc));
    script(QStringLiteral("xdg-open"));
    EXPECT_FALSE(launcher.open(tmp.filePath(QStringLiteral("missing.htm"))));
    EXPECT_FALSE(launcher.open(QString()));
}

} // namespace
