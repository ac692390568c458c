// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Putting a file aside on a real folder: the names the copies get, what goes
// with them, and how many stay.
#include "storage/safefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

#include "testsupport.h"

using namespace korrin;

namespace {

// A zone far from UTC, so that a stamp in the wrong one shows.
struct FarZone {
    QByteArray saved = qgetenv("TZ");
    FarZone()
    {
        qputenv("TZ", "KRN-5:30");
        ::tzset();
    }
    ~FarZone()
    {
        qputenv("TZ", saved);
        ::tzset();
    }
};

} // namespace

TEST(SafeFile, PutAsideNamesCompanionsAndPruning)
{
    const FarZone zone;
    fileio::Aside history;
    history.keep = 0;
    history.localTime = true;
    history.companions = {"-wal", "-shm"};
    const struct {
        const char* what;
        fileio::Aside how;
        int rounds;
        int kept;
    } cases[] = {
        {"the default: UTC, the newest few", {}, fileio::kKeptCopies + 2, fileio::kKeptCopies},
        {"local time, every one, with what belongs to the file", history, 3, 3},
    };
    const QRegularExpression name(QStringLiteral("^f\\.damaged-(\\d{8}-\\d{6})(-\\d+)?$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        const QByteArray folder = QFile::encodeName(d.path());
        QStringList asides;
        for (int i = 0; i < c.rounds; ++i) {
            const QByteArray content = "round " + QByteArray::number(i);
            writeFileBytes(d.filePath(QStringLiteral("f")), content);
            for (const QByteArray& suffix : c.how.companions)
                writeFileBytes(d.filePath(QStringLiteral("f") + QString::fromLatin1(suffix)), content + suffix);
            auto now = [&] {
                const QDateTime t = c.how.localTime ? QDateTime::currentDateTime() : QDateTime::currentDateTimeUtc();
                return t.toString(QStringLiteral("yyyyMMdd-HHmmss"));
            };
            const QString before = now();
            const QString aside = QFile::decodeName(fileio::keepAside(folder, "f", c.how));
            const QString after = now();

            ASSERT_EQ(QFileInfo(aside).path(), d.path());
            const QRegularExpressionMatch m = name.match(QFileInfo(aside).fileName());
            ASSERT_TRUE(m.hasMatch()) << aside.toStdString();
            EXPECT_GE(m.captured(1), before);
            EXPECT_LE(m.captured(1), after);
            EXPECT_FALSE(QFileInfo::exists(d.filePath(QStringLiteral("f"))));
            EXPECT_EQ(fileBytes(aside), content);
            for (const QByteArray& suffix : c.how.companions) {
                const QString s = QString::fromLatin1(suffix);
                EXPECT_FALSE(QFileInfo::exists(d.filePath(QStringLiteral("f") + s))) << suffix.constData();
                EXPECT_EQ(fileBytes(aside + s), content + suffix);
            }
            EXPECT_FALSE(asides.contains(QFileInfo(aside).fileName())) << "a name used twice";
            asides << QFileInfo(aside).fileName();
        }
        QStringList left = QDir(d.path()).entryList({QStringLiteral("f.damaged-*")}, QDir::Files);
        left.removeIf([&](const QString& f) { return !name.match(f).hasMatch(); });
        left.sort();
        QStringList newest = asides.mid(asides.size() - c.kept);
        newest.sort();
        EXPECT_EQ(left, newest);
    }
}
