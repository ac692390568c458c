// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/sodiumsecrets.h"

#include "storage/backgroundsync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korrin;

namespace {

// stat's result is not checked, so a missing path reads as mode 0. The 07777 mask drops the
// file-type bits and keeps permissions plus setuid, setgid and sticky, so a regular file with mode
// 0100600 gives 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// dir is declared first, so it exists before keyFolder and secrets are built from it. keyFolder
// lies two levels inside it and stays absent until a key is written.
class SecretsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString keyFolder = dir.path() + QStringLiteral("/data/kandrel");
    SodiumSecrets secrets{SodiumSecrets::minimumCost(), keyFolder};
};

} // namespace

TEST_F(SecretsTest, ProtectedPasswordOpensAgainAndHidesTheClearText)
{
    // The cases cover non-ASCII text, surrounding spaces, text that starts like a sealed value,
    // and a long value.
    const QString cases[] = {
        QStringLiteral("secret"),
        QStringLiteral("pässwörd €"),
        QStringLiteral(" spaced "),
        QStringLiteral("enc1:looks marked"),
        QString(1000, u'x'),
    };
    for (const QString& clear : cases) {
        const QString stored = secrets.protect(clear);
        EXPECT_TRUE(stored.startsWith(QLatin1StringView(SodiumSecrets::kMarker))) << stored.toStdString();
        // Trimming matters for the spaced case. A stored value without spaces would never contain
        // " spaced " anyway, so only the bare word tests that the clear text is hidden.
        EXPECT_FALSE(stored.contains(clear.trimmed()));
        EXPECT_EQ(secrets.unprotect(stored), clear);
        // A second object on the same folder has only the key file on disk to work from.
        EXPECT_EQ(SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).unprotect(stored), clear)
            << "the key must outlive the object";
        EXPECT_NE(secrets.protect(clear), stored) << "a fresh nonce each time";
    }
    // Empty text maps to empty text in both directions.
    EXPECT_EQ(secrets.protect(QString()), QString());
    EXPECT_EQ(secrets.unprotect(QString()), QString());
}

// Only values that start with the exact marker are opened. Different case ("ENC1:") or a missing
// colon ("enc1") leaves the value as clear text.
TEST_F(SecretsTest, ClearLegacyValueIsTakenUnchangedWithoutMakingAKey)
{
    for (const QString& legacy : {QStringLiteral("hunter2"), QStringLiteral(" 1"), QStringLiteral("ENC1:abc"),
                                  QStringLiteral("enc1"), QStringLiteral("$argon2id$x")})
        EXPECT_EQ(secrets.unprotect(legacy), legacy);
    // Reading clear values must not create the key folder.
    EXPECT_FALSE(QFileInfo::exists(keyFolder));
}

TEST_F(SecretsTest, ValueThatCannotBeOpenedGivesEmptyPassword)
{
    const QString good = secrets.protect(QStringLiteral("dial-me"));
    // The first five characters are the "enc1:" marker, so body is the base64 part alone.
    const QString body = good.mid(5);
    QString flipped = good;
    // Position 12 lies inside the base64 body. Swapping A and B changes one character and keeps
    // the text valid base64.
    flipped[12] = flipped[12] == u'A' ? u'B' : u'A';
    // Another folder means another key, so this value is well formed but sealed under a key this
    // object does not hold.
    const QString otherKey =
        SodiumSecrets(SodiumSecrets::minimumCost(), dir.path() + QStringLiteral("/other")).protect(QStringLiteral("dial-me"));

    struct Case {
        const char* what;
        QString stored;
    } cases[] = {
        {"one character changed", flipped},
        {"cut short", good.left(good.size() - 4)},
        {"marker alone", QStringLiteral("enc1:")},
        {"not base64", QStringLiteral("enc1:**not base64**")},
        {"too short to hold a nonce", QStringLiteral("enc1:AAAA")},
        {"trailing text", good + QStringLiteral(" ")},
        {"character outside base64", QStringLiteral("enc1:") + body.left(8) + QStringLiteral("€") + body.mid(9)},
        {"sealed under another key", otherKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(secrets.unprotect(c.stored), QString()) << c.what;
}

TEST_F(SecretsTest, MissingKeyGivesEmptyPasswordAndIsNotRemade)
{
    const QString stored = secrets.protect(QStringLiteral("dial-me"));
    // The key is deleted after sealing. Opening must then fail rather than make a new key that
    // could not open the value anyway.
    ASSERT_TRUE(QFile::remove(secrets.keyPath()));
    EXPECT_EQ(secrets.unprotect(stored), QString());
    EXPECT_FALSE(QFileInfo::exists(secrets.keyPath()));

    SodiumSecrets nowhere(SodiumSecrets::minimumCost(), dir.path() + QStringLiteral("/never"));
    EXPECT_EQ(nowhere.unprotect(stored), QString());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/never")));
}

// A damaged key is never written over: sealing a new password keeps it
// aside under another name and makes a new key.
TEST_F(SecretsTest, DamagedKeyFileIsNeitherUsedNorReplaced)
{
    // The notice about the damaged key is swallowed so the test prints nothing.
    secrets.setNotice([](const QString&) {});
    const QString stored = secrets.protect(QStringLiteral("dial-me"));
    QFile f(secrets.keyPath());
    // Five bytes replace the 32-byte key, so the file no longer holds a usable key.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("short");
    f.close();
    EXPECT_EQ(secrets.unprotect(stored), QString());

    const QString again = secrets.protect(QStringLiteral("dial-me"));
    EXPECT_EQ(secrets.unprotect(again), QStringLiteral("dial-me"));
    EXPECT_EQ(QFileInfo(secrets.keyPath()).size(), 32);
    // The damaged file is kept aside, once, under its name with a damaged- stamp, and keeps its
    // five bytes.
    const QStringList copies = QDir(keyFolder).entryList({QStringLiteral("secret.key.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile kept(keyFolder + u'/' + copies.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("short"));
}

TEST_F(SecretsTest, KeyIsPrivateAndLivesInTheDataFolder)
{
    EXPECT_EQ(SodiumSecrets().keyPath(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kandrel/secret.key"));

    secrets.protect(QStringLiteral("dial-me"));
    EXPECT_EQ(QFileInfo(secrets.keyPath()).size(), 32);
    EXPECT_EQ(modeOf(secrets.keyPath()), 0600u);
    EXPECT_EQ(modeOf(keyFolder), 0700u);
    // Hidden files are counted too, so a leftover temporary file would show here.
    EXPECT_EQ(QDir(keyFolder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

// Given a sync worker, a new key is synced there, the file and its folder,
// and only when it is new.
TEST_F(SecretsTest, NewKeyIsSyncedByTheGivenWorker)
{
    BackgroundSync sync;
    secrets.setKeySync(&sync);
    const QString stored = secrets.protect(QStringLiteral("dial-me"));
    sync.flush();
    // Two syncs for a new key: one for the file, one for its folder.
    EXPECT_EQ(sync.synced(), 2);
    EXPECT_EQ(secrets.unprotect(stored), QStringLiteral("dial-me"));
    EXPECT_EQ(QDir(keyFolder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    secrets.protect(QStringLiteral("again"));
    sync.flush();
    // The key already exists, so sealing again syncs nothing more.
    EXPECT_EQ(sync.synced(), 2);
}

// Two programs sealing their first password at the same moment must agree on
// one key, or one of the passwords could never be opened again.
TEST_F(SecretsTest, TwoProgramsMakeOneKey)
{
    // Each child blocks reading gate until every write end is closed. The parent closing its end
    // then releases both children at once, so they race to make the key.
    int gate[2], results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    pid_t kids[2];
    for (int who = 0; who < 2; ++who) {
        kids[who] = ::fork();
        if (kids[who] == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            // Each child seals its own password and writes it as one line. _exit skips the test
            // runner's exit handlers in the forked copy. The exit status is 0 only if the whole
            // line was written.
            const QByteArray sealed =
                SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).protect(QStringLiteral("pw%1").arg(who)).toLatin1()
                + '\n';
            ::_exit(::write(results[1], sealed.constData(), size_t(sealed.size())) == sealed.size() ? 0 : 1);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    ::close(results[1]);
    QByteArray all;
    char buf[512];
    // The read ends only once both children have exited and the parent has closed its own write
    // end.
    for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;)
        all.append(buf, n);
    ::close(results[0]);
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Both lines are opened with the parent's key from disk. If the children had made two
    // different keys, one would open as empty and the list would not match.
    QStringList opened;
    for (const QByteArray& line : all.trimmed().split('\n'))
        opened << secrets.unprotect(QString::fromLatin1(line));
    opened.sort();
    EXPECT_EQ(opened, QStringList({"pw0", "pw1"}));
}

TEST_F(SecretsTest, HashedPasswordVerifiesOnlyTheSamePassword)
{
    const QString hash = secrets.hashPassword(QStringLiteral("open sesame"));
    EXPECT_TRUE(hash.startsWith(QLatin1StringView(SodiumSecrets::kHashPrefix))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(QStringLiteral("open sesame")));
    EXPECT_TRUE(secrets.verifyPassword(QStringLiteral("open sesame"), hash));
    EXPECT_FALSE(secrets.verifyPassword(QStringLiteral("open sesamE"), hash));
    EXPECT_FALSE(secrets.verifyPassword(QString(), hash));
    // A value with the hash prefix is only checked as a hash, never compared as text.
    EXPECT_FALSE(secrets.verifyPassword(hash, hash)) << "the hash text is not a legacy password";

    const QString again = secrets.hashPassword(QStringLiteral("open sesame"));
    // Hashing the same password twice gives different text, yet both verify.
    EXPECT_NE(again, hash) << "a fresh salt each time";
    EXPECT_TRUE(secrets.verifyPassword(QStringLiteral("open sesame"), again));
}

TEST_F(SecretsTest, EmptyAndLegacyStoredPasswords)
{
    // A stored value without the hash prefix is compared exactly with the answer. An empty stored
    // value accepts only an empty answer.
    struct Case {
        QString stored;
        QString answer;
        bool verifies;
    } cases[] = {
        {"", "", true},
        {"", "anything", false},
        {"legacy", "legacy", true},
        {"legacy", "Legacy", false},
        {"legacy", "legacy ", false},
        {"legacy", "", false},
        {"pässwörd", "pässwörd", true},
        {"$argon2id$broken", "$argon2id$broken", false},
    };
    // "$argon2id$broken" has the prefix but is not a valid hash, so even the identical text fails.
    for (const Case& c : cases)
        EXPECT_EQ(secrets.verifyPassword(c.answer, c.stored), c.verifies)
            << c.stored.toStdString() << " / " << c.answer.toStdString();
}
