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

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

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

// A new file replacing another: written in full, it lands in one rename with
// the mode asked for; dropped, or failing to land, it leaves the folder as it
// was. Both ways: unnamed until it lands, and named from the start as on a
// file system without O_TMPFILE.
TEST(SafeFile, NewTempLandsWholeOrLeavesNothing)
{
    struct Restore {
        ~Restore() { fileio::setUnnamedTempsForTesting(true); }
    } restore;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        fileio::setUnnamedTempsForTesting(unnamed);
        QTemporaryDir dir;
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("out.csv")));
        const auto names = [&dir] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
        const auto content = [&target] {
            QFile f(QFile::decodeName(target));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        QFile old(QFile::decodeName(target));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();

        fileio::TempFile dropped = fileio::newTemp(target, ".t-", 0640);
        EXPECT_EQ(dropped.path.isEmpty(), unnamed);
        ASSERT_EQ(::write(dropped.fd.get(), "half", 4), 4);
        fileio::dropNewTemp(dropped);
        EXPECT_EQ(names(), QStringList{QStringLiteral("out.csv")});
        EXPECT_EQ(content(), QByteArray("old\n"));

        // A rename that cannot be done (a folder in the way) leaves nothing
        // of the new file.
        const QByteArray blocked = QFile::encodeName(dir.filePath(QStringLiteral("sub")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub/inside")));
        fileio::TempFile refused = fileio::newTemp(blocked, ".t-", 0640);
        EXPECT_EQ(fileio::landNewTemp(refused, blocked, ".t-"), EISDIR);
        fileio::dropNewTemp(refused);
        EXPECT_EQ(names(), QStringList{QStringLiteral("out.csv")});

        fileio::TempFile whole = fileio::newTemp(target, ".t-", 0640);
        ASSERT_EQ(::write(whole.fd.get(), "new\n", 4), 4);
        ASSERT_EQ(fileio::landNewTemp(whole, target, ".t-"), 0);
        fileio::dropNewTemp(whole);  // closes it; the landed file stays
        EXPECT_EQ(names(), QStringList{QStringLiteral("out.csv")});
        EXPECT_EQ(content(), QByteArray("new\n"));
        struct stat st;
        ASSERT_EQ(::stat(target.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}
