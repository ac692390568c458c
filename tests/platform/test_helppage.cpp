// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/resources.h"

using namespace korrin;

namespace {
void touch(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}

// The installed page lies under share/korrin/help of the prefix, reached from
// the executable's folder lib/<triplet>/korrin (or lib/korrin) of the same prefix.
TEST(HelpPage, InstalledWayLeadsToShareKorrinHelpOfTheSamePrefix)
{
    const QString rel = helpDirFromExecutable();
    EXPECT_TRUE(rel.endsWith(QStringLiteral("share/korrin/help"))) << rel.toStdString();
    EXPECT_TRUE(rel.startsWith(QStringLiteral("../"))) << rel.toStdString();
    EXPECT_FALSE(QDir::isAbsolutePath(rel));
}

TEST(HelpPage, FoundInTheInstalledPlace)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // Deep enough for any libdir: the way up never leaves the prefix below.
    const QString exeDir = prefix.filePath(QStringLiteral("p/lib/x86_64-linux-gnu/korrin"));
    ASSERT_TRUE(QDir().mkpath(exeDir));
    const QString installed = QDir::cleanPath(exeDir + QLatin1Char('/') + helpDirFromExecutable() + QStringLiteral("/windows.htm"));
    ASSERT_TRUE(installed.startsWith(prefix.path() + QLatin1Char('/')));
    touch(installed);
    EXPECT_EQ(helpPagePath(exeDir), installed);
}

TEST(HelpPage, FoundBesideTheExecutableInTheBuildTree)
{
    QTemporaryDir build;
    ASSERT_TRUE(build.isValid());
    const QString exeDir = build.filePath(QStringLiteral("obj/src/app"));
    const QString beside = exeDir + QStringLiteral("/help/windows.htm");
    touch(beside);
    EXPECT_EQ(helpPagePath(exeDir), beside);
    // Beside the executable wins over an installed copy.
    touch(QDir::cleanPath(exeDir + QLatin1Char('/') + helpDirFromExecutable() + QStringLiteral("/windows.htm")));
    EXPECT_EQ(helpPagePath(exeDir), beside);
}

TEST(HelpPage, MissingEverywhereNamesTheInstalledPlace)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString exeDir = empty.filePath(QStringLiteral("a/b/c/d"));
    const QString page = helpPagePath(exeDir);
    EXPECT_TRUE(page.endsWith(QStringLiteral("/share/korrin/help/windows.htm"))) << page.toStdString();
    EXPECT_FALSE(QFileInfo::exists(page));
}
