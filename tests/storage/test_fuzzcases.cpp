// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Settings files that the fuzzer (fuzz/fuzz_settings_file.cpp) found mishandled,
// checked the way it checks them: what a file says is read, a write leaves
// every other value, the file written reads clean, and the same write again
// changes nothing.
#include "storage/filestore.h"
#include "storage/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testsupport.h"

using namespace korrin;

TEST(FuzzCases, SettingsFilesReadWriteAndRewriteStably)
{
    struct Case {
        const char* what;
        QByteArray file;
        QString value; // of S/k
    } cases[] = {
        // A CR kept in a line came back as a line end after the first rewrite:
        // a comment lost a byte on every write, a header read as damaged and a
        // value changed without anyone writing it.
        {"comment line ending in two CRs", "; edited\r\r\n[S]\nk=v\n", "v"},
        {"header ending in two CRs", "[S]\r\r\nk=v\n", "v"},
        {"value ending in two CRs", "[S]\nk=v\r\r\n", "v"},
        {"CR at the very end", "[S]\nk=v\r", "v"},
        {"CRLF throughout", "[S]\r\nk=v\r\n", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/kandrel");
        const QString file = folder + QStringLiteral("/settings.ini");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        FileSettingsStore store(dir.path());
        EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<absent>")), c.value);

        store.write(kApp, QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("1"));
        const QByteArray written = fileBytes(file);
        EXPECT_EQ(FileSettingsStore(dir.path()).read(kApp, QStringLiteral("S"), QStringLiteral("k"), {}), c.value)
            << written.constData();
        FileSettingsStore(dir.path()).write(kApp, QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("1"));
        EXPECT_EQ(fileBytes(file), written);
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("settings.ini.damaged-*")}).isEmpty());
    }
}
