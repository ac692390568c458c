// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Clear passwords from an older version, kept in an 8-bit code page: their
// bytes are not UTF-8, and they must survive sealing and be matched exactly.
#include "storage/filestore.h"
#include "storage/inifile.h"
#include "storage/sodiumsecrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korrin;

namespace {

struct LegacyBytes : ::testing::Test {
    QTemporaryDir dir;
    SodiumSecrets secrets{SodiumSecrets::minimumCost(), dir.path() + QStringLiteral("/data")};
    FileSettingsStore store{dir.path() + QStringLiteral("/config")};

    // Writes the file by hand, as an older version left it, and reads the key back.
    QString stored(const QByteArray& key, const QByteArray& bytes)
    {
        const QString path = store.filePath(kApp);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Connection]\n" + key + "=" + bytes + "\n");
        f.close();
        return FileSettingsStore(store.baseFolder())
            .read(kApp, QStringLiteral("Connection"), QString::fromLatin1(key), QString());
    }
};

} // namespace

TEST_F(LegacyBytes, SealedPasswordKeepsEveryStoredByte)
{
    const QByteArray cases[] = {
        "p\xE4ssw\xF6rd",          // Latin-1
        "\x80uro \x9C",            // Windows-1252 only
        "caf\xC3\xA9",             // UTF-8
        "mixed \xC3\xA9 and \xE9", // UTF-8 and a stray byte
        "\xFF\xFE\xC3",            // nothing but stray bytes
    };
    for (const QByteArray& bytes : cases) {
        const QString clear = stored("passw", bytes);
        ASSERT_EQ(fileio::textBytes(clear), bytes);
        const QString sealed = secrets.protect(clear);
        const QString opened = secrets.unprotect(sealed);
        EXPECT_EQ(opened, clear) << bytes.toHex().toStdString();
        EXPECT_EQ(fileio::textBytes(opened), bytes) << bytes.toHex().toStdString();
        // Saved and read again, the sealed value opens to the same bytes.
        store.write(kApp, QStringLiteral("Connection"), QStringLiteral("passw"), sealed);
        const QString reread = FileSettingsStore(store.baseFolder())
                                   .read(kApp, QStringLiteral("Connection"), QStringLiteral("passw"), QString());
        EXPECT_EQ(fileio::textBytes(secrets.unprotect(reread)), bytes);
    }
}

TEST_F(LegacyBytes, ClearAdministratorPasswordIsMatchedByItsBytes)
{
    const struct {
        QByteArray bytes;
        QString answer;
        bool matches;
    } cases[] = {
        {"s\xE9same", QStringLiteral("sésame"), true},       // Latin-1, typed as the user sees it
        {"s\xE9same", QStringLiteral("s?same"), false},
        {"s\xE9same", QStringLiteral("sesame"), false},
        {"s\xE9same", QStringLiteral("sÉsame"), false},
        {"s\xE9same", QStringLiteral("s\u00C3\u00A9same"), false},
        {"\x80 \x9C\x8A", QStringLiteral("€ œŠ"), true},     // Windows-1252
        {"\x80 \x9C\x8A", QStringLiteral("€ œ"), false},
        {"s\xE9same\xE2", QStringLiteral("sésameâ"), true},
        {"s\xE9same\xE2", QStringLiteral("sésame€"), false}, // no character the code page lacks
        {"s\xC3\xA9same", QStringLiteral("sésame"), true},   // UTF-8 stays UTF-8
        {"s\xC3\xA9same", QStringLiteral("s\u00C3\u00A9same"), false},
        {"plain", QStringLiteral("plain"), true},
        {"plain", QStringLiteral("plain "), false},
    };
    for (const auto& c : cases) {
        const QString adminpass = stored("adminpass", c.bytes);
        EXPECT_EQ(secrets.verifyPassword(c.answer, adminpass), c.matches)
            << c.bytes.toHex().toStdString() << " / " << c.answer.toStdString();
    }
}
