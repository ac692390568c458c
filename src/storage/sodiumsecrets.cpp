// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/sodiumsecrets.h"

#include "storage/backgroundsync.h"
#include "storage/inifile.h"
#include "storage/safefile.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korrin {

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacBytes = crypto_secretbox_MACBYTES;
static_assert(kKeyBytes == 32);

// Clear bytes that must not outlive their use.
struct Wiped {
    QByteArray bytes;
    explicit Wiped(QByteArray b) : bytes(std::move(b)) { bytes.detach(); }
    ~Wiped() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.constData()); }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes.size()); }
};

struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Started at the first use, not with the program: starting it runs code all
// through the library, which a start that never dials nor asks for the
// password would keep in memory for nothing.
bool sodiumReady()
{
    static const int rc = sodium_init();
    return rc >= 0;
}

void initSodium()
{
    if (!sodiumReady())
        throw SecretsError("secrets: the crypto library cannot start");
}

enum class KeyState { Ok, Missing, Damaged, Refused };

struct KeyRead {
    KeyState state = KeyState::Missing;
    QString why;        // for Damaged and Refused
    struct stat st {};  // of what stands at the path, unless Missing
};

// Looks before opening (a pipe would wait for a writer) and opens without
// following a link or waiting; a key of this user with group or other
// access is narrowed, as is its folder.
KeyRead readKey(const QByteArray& folder, const QByteArray& path, Key& key)
{
    KeyRead r;
    if (::lstat(path.constData(), &r.st) != 0) {
        if (errno != ENOENT) {
            r.state = KeyState::Refused;
            r.why = QString::fromLocal8Bit(std::strerror(errno));
        }
        return r;
    }
    r.state = KeyState::Refused;
    r.why = fileio::unusableWhy(r.st);
    if (!r.why.isEmpty())
        return r;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.state = errno == ENOENT ? KeyState::Missing : KeyState::Refused;
        r.why = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    if (::fstat(fd, &r.st) != 0 || !(r.why = fileio::unusableWhy(r.st)).isEmpty()) {
        if (r.why.isEmpty())
            r.why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return r;
    }
    if ((r.st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    struct stat fs;
    if (::stat(folder.constData(), &fs) == 0 && S_ISDIR(fs.st_mode) && fs.st_uid == ::geteuid()
        && (fs.st_mode & 077) != 0)
        ::chmod(folder.constData(), 0700);
    // One byte more than a key, to tell a long file from a key.
    unsigned char buf[kKeyBytes + 1];
    size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    const bool ok = got == kKeyBytes;
    if (ok)
        std::memcpy(key.bytes, buf, kKeyBytes);
    sodium_memzero(buf, sizeof buf);
    r.state = ok ? KeyState::Ok : KeyState::Damaged;
    if (!ok)
        r.why = QStringLiteral("it is not a key");
    return r;
}

QString lostText(const QString& why)
{
    return QStringLiteral("The stored dial password could not be opened (%1). Please type it again under "
                          "Options; until then it is empty.")
        .arg(why);
}

// An older version kept a clear password in the system's 8-bit code page
// (Windows-1252). Such a value is not UTF-8, so the user's typed answer is
// compared in that code page; false when it has a character the page lacks.
bool legacyBytes(QStringView text, QByteArray& out)
{
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    out.clear();
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        const char16_t* hit = std::find(std::begin(high), std::end(high), u);
        if (hit == std::end(high))
            return false;
        out += char(0x80 + (hit - std::begin(high)));
    }
    return true;
}

[[noreturn]] void fail(const char* what, int err)
{
    throw SecretsError(std::string("secrets: ") + what + ": " + std::strerror(err));
}

// Writes a fresh key beside the final name and links it into place, so a key
// file is either complete or absent and two programs starting at once end up
// with the same key.
void createKey(const QByteArray& folder, const QByteArray& path, BackgroundSync* later)
{
    fileio::makePrivateFolder(folder);
    QByteArray temp = folder + "/.secret.key.tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        fail("cannot create the key", errno);
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.bytes, kKeyBytes) == ssize_t(kKeyBytes)
        && (later || ::fsync(fd) == 0);
    int err = errno;
    ::close(fd);
    const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
    if (written && !linked)
        err = errno;
    ::unlink(temp.constData());
    if (linked || (written && err == EEXIST)) {
        if (later) {
            later->request(path);
            later->request(folder);
        } else {
            fileio::syncFolder(folder);
        }
        return;
    }
    fail("cannot create the key", err);
}

} // namespace

SodiumSecrets::Cost SodiumSecrets::interactiveCost()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

SodiumSecrets::Cost SodiumSecrets::minimumCost()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

SodiumSecrets::SodiumSecrets(Cost cost, const QString& keyFolder) : cost_(cost), folder_(keyFolder)
{
    if (folder_.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        folder_ = (QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/share"))
            + QStringLiteral("/kandrel");
    }
}

QString SodiumSecrets::keyPath() const
{
    return folder_ + QStringLiteral("/secret.key");
}

QString SodiumSecrets::protect(const QString& clear)
{
    if (clear.isEmpty())
        return {};
    initSodium();
    const QByteArray folder = QFile::encodeName(folder_);
    const QByteArray path = QFile::encodeName(keyPath());
    Key key;
    KeyRead r = readKey(folder, path, key);
    for (int round = 0; r.state != KeyState::Ok && round < 3; ++round) {
        if (r.state != KeyState::Missing) {
            // Whatever opened the passwords sealed so far stays, under another name.
            const QByteArray aside = fileio::keepAside(folder, "secret.key");
            struct stat moved;
            if (::lstat(aside.constData(), &moved) == 0
                && (moved.st_dev != r.st.st_dev || moved.st_ino != r.st.st_ino)) {
                // Another program put a new key in place meanwhile: that one is good.
                ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
            } else {
                tell_(QStringLiteral("The key file %1 could not be used (%2). It is kept as %3, and a new key "
                                    "protects the dial password from now on.")
                         .arg(keyPath(), r.why, QFile::decodeName(aside)));
            }
        }
        createKey(folder, path, keySync_);
        r = readKey(folder, path, key);
    }
    if (r.state != KeyState::Ok)
        throw SecretsError("secrets: the key file is damaged or unreadable");

    // The bytes as stored: a legacy clear value that is not UTF-8 keeps them.
    const Wiped msg(fileio::textBytes(clear));
    QByteArray box(qsizetype(kNonceBytes + kMacBytes) + msg.bytes.size(), Qt::Uninitialized);
    auto* b = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(b, kNonceBytes);
    crypto_secretbox_easy(b + kNonceBytes, msg.data(), msg.size(), b, key.bytes);

    const size_t textLen = sodium_base64_ENCODED_LEN(size_t(box.size()), sodium_base64_VARIANT_ORIGINAL);
    QByteArray text(qsizetype(textLen), Qt::Uninitialized);
    sodium_bin2base64(text.data(), textLen, b, size_t(box.size()), sodium_base64_VARIANT_ORIGINAL);
    text.truncate(qsizetype(std::strlen(text.constData())));
    return QString::fromLatin1(kMarker) + QString::fromLatin1(text);
}

QString SodiumSecrets::unprotect(const QString& stored)
{
    if (!stored.startsWith(QLatin1StringView(kMarker)))
        return stored;
    if (!sodiumReady()) {
        tell_(lostText(QStringLiteral("the crypto library cannot start")));
        return {};
    }
    const QByteArray text = stored.mid(qsizetype(std::strlen(kMarker))).toLatin1();
    QByteArray box(text.size(), Qt::Uninitialized);
    size_t boxLen = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), size_t(box.size()), text.constData(),
                          size_t(text.size()), nullptr, &boxLen, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.constData() + text.size() || boxLen < kNonceBytes + kMacBytes) {
        tell_(lostText(QStringLiteral("the stored text is damaged")));
        return {};
    }

    Key key;
    const KeyRead r = readKey(QFile::encodeName(folder_), QFile::encodeName(keyPath()), key);
    if (r.state != KeyState::Ok) {
        tell_(lostText(r.state == KeyState::Missing ? QStringLiteral("its key file %1 is missing").arg(keyPath())
                                                   : QStringLiteral("its key file %1 is not used: %2").arg(keyPath(), r.why)));
        return {};
    }
    const auto* b = reinterpret_cast<const unsigned char*>(box.constData());
    Wiped msg(QByteArray(qsizetype(boxLen - kNonceBytes - kMacBytes), Qt::Uninitialized));
    if (crypto_secretbox_open_easy(msg.data(), b + kNonceBytes, boxLen - kNonceBytes, b, key.bytes) != 0) {
        tell_(lostText(QStringLiteral("it was sealed with another key, or changed")));
        return {};
    }
    return fileio::bytesText(msg.bytes);
}

QString SodiumSecrets::hashPassword(const QString& password)
{
    initSodium();
    const Wiped pw(password.toUtf8());
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.bytes.constData(), pw.size(), cost_.opslimit, cost_.memlimit) != 0)
        throw SecretsError("secrets: the password cannot be hashed");
    return QString::fromLatin1(out);
}

bool SodiumSecrets::verifyPassword(const QString& answer, const QString& stored)
{
    if (stored.isEmpty())
        return answer.isEmpty();
    // Refused, never let through, when the library cannot check.
    if (!sodiumReady())
        return false;
    if (stored.startsWith(QLatin1StringView(kHashPrefix))) {
        const Wiped pw(answer.toUtf8());
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), pw.bytes.constData(), pw.size()) == 0;
    }
    // Legacy clear value: its stored bytes exactly. Digests are compared so
    // the time taken tells nothing about where the texts differ.
    const Wiped storedBytes(fileio::textBytes(stored));
    QByteArray typed;
    bool encodable = true;
    if (QString::fromUtf8(storedBytes.bytes) == stored)
        typed = fileio::textBytes(answer);
    else
        encodable = legacyBytes(answer, typed);
    const Wiped answerBytes(typed);
    sodium_memzero(typed.data(), size_t(typed.size()));
    auto digest = [](const Wiped& b, unsigned char* out) { crypto_generichash(out, 32, b.data(), b.size(), nullptr, 0); };
    unsigned char a[32], s[32];
    digest(answerBytes, a);
    digest(storedBytes, s);
    const bool same = sodium_memcmp(a, s, sizeof a) == 0 && encodable;
    sodium_memzero(a, sizeof a);
    sodium_memzero(s, sizeof s);
    return same;
}

} // namespace korrin
