// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/safefile.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace korrin::fileio {

namespace {

// Turns an errno value into the system's message text, decoded from the local 8-bit encoding.
QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Joins a path and an errno message as "path: message"; the path bytes are decoded from the local
// 8-bit encoding.
QString errorAt(const QByteArray& path, int err)
{
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), errorText(err));
}

// The messages have always named the settings store, also for the key file.
[[noreturn]] void fail(const QString& what)
{
    // Every failure in this file ends here as a StoreError, with the text converted to a
    // std::string for std::runtime_error.
    throw StoreError(QStringLiteral("settings store: %1").arg(what).toStdString());
}

// Adds the errno message after the text, giving "settings store: what: message".
[[noreturn]] void fail(const QString& what, int err)
{
    fail(QStringLiteral("%1: %2").arg(what, errorText(err)));
}

// Reads at most maxBytes; 0, or the error (EFBIG for a longer file).
int readCapped(int fd, qint64 maxBytes, QByteArray& out)
{
    // The buffer is cleared first, so on any error the caller sees no partial content.
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Checked before appending. With maxBytes 100, 90 bytes already held and 20 more read, 110
        // > 100 gives EFBIG and empties `out`, even if the file only grew after it was measured.
        if (out.size() + n > maxBytes) {
            out.clear();
            return EFBIG;
        }
        out.append(buf, n);
    }
}

// A write may take fewer bytes than asked, so it loops on what is left. EINTR retries, and any
// other error returns false with errno still set for the caller.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

QString tooLargeWhy(qint64 maxBytes)
{
    // Whole megabytes, rounded down: a cap of 10485760 bytes reads "larger than 10 MB".
    return QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
}

// Empty when the folder exists or was made, otherwise why not. stat follows links, so a link to a
// folder counts as a folder. Parents are made first by recursing on the text before the last
// slash. The recursion stops at a leading slash or at a name with no slash.
QString makeFolders(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? QString() : errorAt(path, ENOTDIR);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        if (QString why = makeFolders(path.first(slash)); !why.isEmpty())
            return why;
    // EEXIST is accepted because something may have made the folder between the stat and the
    // mkdir.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errorAt(path, errno);
    return {};
}

// A rename that never replaces what is at `to`: 0, or the error (EEXIST when
// the name is taken).
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // With RENAME_NOREPLACE the kernel refuses with EEXIST when `to` is taken, in one step. EINVAL
    // means the file system does not support the flag.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without RENAME_NOREPLACE; the settings store's lock keeps
    // other programs of ours out, so looking first is enough there.
    struct stat st;
    // lstat, so a dangling link at `to` still counts as taken.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// n 0 gives <name>.damaged-<stamp>, and n 2 gives <name>.damaged-<stamp>-2.
QByteArray copyName(const QByteArray& folder, const QByteArray& name, const QByteArray& stamp, int n)
{
    QByteArray out = folder + '/' + name + ".damaged-" + stamp;
    if (n > 0)
        out += '-' + QByteArray::number(n);
    return out;
}

// The first number after every copy made in the same second: a lower one,
// freed when old copies were dropped, would sort as older than it is.
int nextCopyNumber(const QByteArray& folder, const QByteArray& name, const QByteArray& stamp)
{
    // An unreadable folder gives 0, and the placing loop then finds taken names through EEXIST.
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return 0;
    const QByteArray base = name + ".damaged-" + stamp;
    int next = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        // The bare name holds the place of 0, so the next is at least 1. If the bare name and "-2"
        // both exist, the result is 3.
        if (entry == base) {
            next = std::max(next, 1);
        } else if (entry.startsWith(base + '-')) {
            bool ok = false;
            const int n = entry.sliced(base.size() + 1).toInt(&ok);
            if (ok && n >= 0 && n < 1000000)
                next = std::max(next, n + 1);
        }
    }
    ::closedir(d);
    return next;
}

// Tries `place` at each free copy name in turn until it does not answer
// EEXIST; the name it took, or empty with errno set.
template <typename Place>
QByteArray placeCopy(const QByteArray& folder, const QByteArray& name, bool localTime, Place place)
{
    // The stamp has a fixed width of digits, so comparing stamps as bytes orders them by time.
    const QDateTime now = localTime ? QDateTime::currentDateTime() : QDateTime::currentDateTimeUtc();
    const QByteArray stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    int err = EEXIST;
    // Stops at the first answer other than EEXIST, and after at most 1000 names.
    for (int n = nextCopyNumber(folder, name, stamp), tries = 0; tries < 1000 && err == EEXIST; ++n, ++tries) {
        const QByteArray to = copyName(folder, name, stamp, n);
        err = place(to);
        if (err == 0)
            return to;
    }
    // The last error is left in errno, because callers read it after an empty result.
    errno = err;
    return {};
}

} // namespace

// Closes the descriptor held before, if any, so taking a new one never leaks the old one.
void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// ---- reading ---------------------------------------------------------------

QString unusableWhy(const struct stat& st)
{
    // A stat taken through a link never shows a link, so this reason only comes from lstat
    // results.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a plain file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    return {};
}

// A missing path gives Absent with an empty reason. Any other lstat error gives Unusable.
Probe probe(const QByteArray& path)
{
    Probe p;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            p.kind = Probe::Unusable;
            p.why = errorText(errno);
        }
        return p;
    }
    // lstat shows the link itself. stat then looks at its target, and it is the target that must
    // pass unusableWhy.
    if (S_ISLNK(st.st_mode)) {
        p.link = true;
        if (::stat(path.constData(), &st) != 0) {
            p.kind = Probe::Unusable;
            p.why = errno == ENOENT ? QStringLiteral("it is a link to a file that does not exist") : errorText(errno);
            return p;
        }
    }
    p.why = unusableWhy(st);
    p.kind = p.why.isEmpty() ? Probe::Usable : Probe::Unusable;
    return p;
}

int openAndRead(const QByteArray& path, qint64 maxBytes, struct stat& st, QByteArray& bytes, QString& why)
{
    // O_NONBLOCK keeps a pipe put in place since the probe from holding the open until a writer
    // comes. O_NOCTTY keeps a terminal from becoming the controlling one.
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = errorText(errno);
        return -1;
    }
    // The checks run on what was actually opened, not on the path, which may have changed since
    // the probe.
    if (::fstat(fd.get(), &st) != 0) {
        why = errorText(errno);
        return -1;
    }
    why = unusableWhy(st);
    // The size check comes first so an oversized file is refused without being read. readCapped
    // still holds to the cap if the file grows meanwhile.
    if (why.isEmpty() && st.st_size > maxBytes)
        why = tooLargeWhy(maxBytes);
    if (!why.isEmpty())
        return -1;
    if (const int err = readCapped(fd.get(), maxBytes, bytes)) {
        why = err == EFBIG ? tooLargeWhy(maxBytes) : errorText(err);
        return -1;
    }
    // The descriptor passes to the caller, who must close it. On every earlier return, `fd` closes
    // it.
    return fd.release();
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Any write changes the size or the modification time, and a replaced file has a new inode or
    // a new change time.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// ---- folders ---------------------------------------------------------------

QString tryMakePrivateFolder(const QByteArray& path)
{
    // makeFolders only creates folders. What stands at the path is checked afterwards, through
    // stat, so a link to a folder of this user passes.
    if (QString why = makeFolders(path); !why.isEmpty())
        return why;
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errorAt(path, errno);
    if (!S_ISDIR(st.st_mode))
        return errorAt(path, ENOTDIR);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(QString::fromLocal8Bit(path));
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so any of them set also
    // leads to chmod 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return errorAt(path, errno);
    return {};
}

void makePrivateFolder(const QByteArray& path)
{
    if (const QString why = tryMakePrivateFolder(path); !why.isEmpty())
        fail(why);
}

void syncFolder(const QByteArray& folder)
{
    // The rename has already happened, and some file systems cannot sync a
    // folder at all, so a failure here is not reported.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// ---- replacing a file --------------------------------------------------------

TempFile writeTemp(const QByteArray& target, const QByteArray& tempPrefix, const QByteArray& bytes)
{
    // `target` must contain a slash. The temporary file goes in the same folder, so the later
    // rename stays within one file system.
    const QByteArray folder = target.first(target.lastIndexOf('/'));
    QByteArray temp = folder + '/' + tempPrefix + "XXXXXX";
    // mkostemp fills in the six X characters and creates the file exclusively, so an existing file
    // is never reused.
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        fail(QStringLiteral("cannot create a file in %1").arg(QString::fromLocal8Bit(folder)), errno);
    if (::fchmod(out.get(), 0600) != 0 || !writeAll(out.get(), bytes.constData(), size_t(bytes.size()))) {
        // errno is saved before unlink can change it.
        const int err = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), err);
    }
    return TempFile{temp, std::move(out)};
}

int landTemp(int fd, const QByteArray& temp, const QByteArray& target)
{
    // The content is synced before the rename makes `target` name it, so after a crash `target`
    // holds either the old bytes or all of the new ones.
    if (::fsync(fd) == 0 && ::rename(temp.constData(), target.constData()) == 0)
        return 0;
    const int err = errno;
    ::unlink(temp.constData());
    return err;
}

namespace {

bool unnamedTempsAllowed = true;

QByteArray folderOf(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    // "a" gives ".", "/a" gives "/", and "x/y" gives "x".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.first(slash);
}

// The way to name an unnamed file without privileges goes through /proc.
QByteArray procPathOf(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

} // namespace

TempFile newTemp(const QByteArray& target, const QByteArray& tempPrefix, mode_t mode)
{
    if (unnamedTempsAllowed) {
        // O_TMPFILE makes a file in the folder with no name. It is created at 0600 and is set to
        // `mode` only afterwards.
        Fd fd(::open(folderOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        // Without /proc it could not be given a name at the end: a named
        // file from the start then.
        if (fd.get() >= 0 && ::access(procPathOf(fd.get()).constData(), F_OK) == 0) {
            if (::fchmod(fd.get(), mode) != 0)
                fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), errno);
            // An empty path is how landNewTemp and dropNewTemp tell an unnamed file from a named
            // one.
            return TempFile{QByteArray(), std::move(fd)};
        }
    }
    // This is also the path taken when the folder refuses O_TMPFILE.
    TempFile t = writeTemp(target, tempPrefix, QByteArray());
    if (::fchmod(t.fd.get(), mode) != 0) {
        const int err = errno;
        ::unlink(t.path.constData());
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), err);
    }
    return t;
}

int landNewTemp(TempFile& temp, const QByteArray& target, const QByteArray& tempPrefix)
{
    // The path is cleared before landing, so a later dropNewTemp cannot unlink a name that now
    // belongs to `target`.
    if (!temp.path.isEmpty())
        return landTemp(temp.fd.get(), std::exchange(temp.path, QByteArray()), target);
    if (::fsync(temp.fd.get()) != 0)
        return errno;
    // A link cannot replace a file: a name of its own first, then the rename
    // over `target`, which replaces it whole.
    const QByteArray folder = folderOf(target);
    // Each try draws a fresh name, and only EEXIST moves on to the next. After 100 taken names,
    // EEXIST is returned.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = folder + '/' + tempPrefix + "XXXXXX";
        // mkstemp's way of picking a free name, without its file.
        const quint64 r = QRandomGenerator::system()->generate64();
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < 6; ++i)
            name[name.size() - 6 + i] = letters[(r >> (i * 6)) % 62];
        // Through the /proc name, linkat gives the unnamed file a real name in the folder.
        if (::linkat(AT_FDCWD, procPathOf(temp.fd.get()).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
            != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // When the rename fails, the extra name is removed, so nothing is left behind.
        if (::rename(name.constData(), target.constData()) != 0) {
            const int err = errno;
            ::unlink(name.constData());
            return err;
        }
        return 0;
    }
    return EEXIST;
}

void dropNewTemp(TempFile& temp)
{
    // An unnamed file vanishes when its descriptor closes. A named one must also be unlinked.
    if (!temp.path.isEmpty())
        ::unlink(std::exchange(temp.path, QByteArray()).constData());
    temp.fd = Fd();
}

void setUnnamedTempsForTesting(bool allowed)
{
    unnamedTempsAllowed = allowed;
}

void removeStaleTemps(const QByteArray& folder, const QByteArray& tempPrefix)
{
    // unlinkat with flags 0 does not remove folders, so a folder whose name has the prefix stays.
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (QByteArrayView(e->d_name).startsWith(tempPrefix))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// ---- putting a file aside ---------------------------------------------------

QByteArray keepAside(const QByteArray& folder, const QByteArray& name, const Aside& how)
{
    const QByteArray from = folder + '/' + name;
    // Moving it, not copying: a pipe or a device has nothing to copy, and a
    // link is kept as a link.
    const QByteArray to = placeCopy(folder, name, how.localTime, [&](const QByteArray& to) {
        return renameNoReplace(from, to);
    });
    // errno is read straight after placeCopy, before anything else can change it.
    if (to.isEmpty()) {
        const int err = errno;
        fail(QStringLiteral("cannot move %1 aside").arg(QString::fromLocal8Bit(from)), err);
    }
    // A companion that is absent is skipped, and a failed move is ignored.
    for (const QByteArray& suffix : how.companions) {
        struct stat st;
        if (::lstat((from + suffix).constData(), &st) == 0)
            renameNoReplace(from + suffix, to + suffix);
    }
    // keep 0 turns pruning off, which the header requires when companions are given.
    if (how.keep > 0)
        pruneCopies(folder, name, how.keep);
    syncFolder(folder);
    return to;
}

void keepCopy(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes)
{
    // The lambda sets `fd` on the try that succeeds. O_EXCL with O_NOFOLLOW turns a taken name, or
    // a link there, into EEXIST, so placeCopy tries the next name.
    int fd = -1;
    const QByteArray to = placeCopy(folder, name, false, [&](const QByteArray& to) {
        fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd < 0 ? errno : 0;
    });
    if (to.isEmpty())
        fail(QStringLiteral("cannot keep a copy of the damaged file"), errno);
    // From here the guard closes `fd` on every path out, the throws included.
    Fd guard(fd);
    if (!writeAll(fd, bytes.constData(), size_t(bytes.size())) || ::fsync(fd) != 0) {
        const int err = errno;
        ::unlink(to.constData());
        fail(QStringLiteral("cannot keep a copy of the damaged file"), err);
    }
    pruneCopies(folder, name, kKeptCopies);
}

void pruneCopies(const QByteArray& folder, const QByteArray& name, int keep)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    const QByteArray prefix = name + ".damaged-";
    // Newest first: the time in the name, then the number after it.
    struct Copy {
        QByteArray stamp;
        int n;
        QByteArray name;
    };
    QList<Copy> copies;
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        if (!entry.startsWith(prefix))
            continue;
        struct stat st;
        // A folder kept aside is the user's to remove.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        const QByteArray rest = entry.sliced(prefix.size()).toByteArray();
        // For rest "yyyyMMdd-HHmmss-3" the search from index 9 passes the date's dash and finds
        // the one at index 15, so the stamp is "yyyyMMdd-HHmmss" and n is 3.
        const qsizetype dash = rest.indexOf('-', 9); // after yyyyMMdd-
        bool ok = true;
        // A name with no number sorts as 0, below its numbered copies from the same second.
        const int n = dash < 0 ? 0 : rest.mid(dash + 1).toInt(&ok);
        copies.append({dash < 0 || !ok ? rest : rest.first(dash), ok ? n : 0, entry.toByteArray()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n;
    });
    // Copies from index `keep` onward are removed: with keep 5 and 7 copies, the two oldest go.
    for (qsizetype i = keep; i < copies.size(); ++i)
        ::unlinkat(::dirfd(d), copies[i].name.constData(), 0);
    ::closedir(d);
}

} // namespace korrin::fileio
