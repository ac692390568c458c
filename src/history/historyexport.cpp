// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/historyexport.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "history/historyrules.h"
#include "storage/safefile.h"

namespace korrin {

namespace {

// Names a new file between its sync and its rename, or all along where the
// file system cannot leave it unnamed.
constexpr char kTempPrefix[] = ".korrin-export-";

// Links followed one after another before giving up, as the kernel does.
constexpr int kMaxHops = 8;

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The descriptor of this process a name stands for, or -1: a redirection
// the shell made is what the user means by /dev/stdout, whatever it is.
int descriptorOf(const QByteArray& path)
{
    if (path == "-" || path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* dir : {"/dev/fd/", "/proc/self/fd/"}) {
        const QByteArrayView prefix(dir);
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            continue;
        bool ok = false;
        const int fd = path.sliced(prefix.size()).toInt(&ok);
        // Digits only: "/dev/fd/1/../x" is a path, not a descriptor.
        const bool digits = std::all_of(path.begin() + prefix.size(), path.end(), [](char c) { return c >= '0' && c <= '9'; });
        return ok && digits ? fd : -1;
    }
    return -1;
}

// Writes everything, waiting when the descriptor is non-blocking; 0 or the
// error. A reader that went away is EPIPE, not a signal that ends korrin.
int writeAll(int fd, const char* p, qsizetype left)
{
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n >= 0) {
            p += n;
            left -= n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        err = errno;
        break;
    }
    if (err == EPIPE && !sigismember(&before, SIGPIPE)) {
        // The signal this write raised is taken here, not left pending.
        const timespec none{0, 0};
        ::sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return err;
}

// Where the export goes, once it is open: a descriptor to write into and,
// for a file that is replaced, the new file that takes its place when whole.
struct Destination {
    int fd = -1;
    fileio::Fd owned;   // opened here, closed with it
    // The new file, until it lands at `target`: unnamed where the file system
    // allows, so that a killed export leaves nothing.
    std::optional<fileio::TempFile> temp;
    QByteArray target;
    QString shown;
    QString error;      // why it cannot be written; nothing was
    bool notAFile = false; // a descriptor or a node, left unopened when asked
};

// What is written into a descriptor or a node cannot be taken back: a
// writer that may have to give up part way leaves it to one that does not.
Destination notAFile()
{
    Destination d;
    d.notAFile = true;
    return d;
}

Destination failed(const QString& why)
{
    Destination d;
    d.error = why;
    return d;
}

Destination intoDescriptor(int fd, const QString& shown)
{
    Destination d;
    d.fd = fd;
    d.shown = shown;
    return d;
}

// The mode a new file gets from open(2): 0666 less the umask, read without
// changing it (umask() would, for every thread, for a moment).
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    return 0600;
}

// A new file in place of `path`, whole or not at all: written beside it,
// renamed over it at the end.
Destination replaceFile(QByteArray path, const QString& shown, mode_t mode)
{
    if (!path.contains('/'))
        path.prepend("./");
    try {
        Destination d;
        d.temp = fileio::newTemp(path, kTempPrefix, mode);
        d.fd = d.temp->fd.get();
        d.target = path;
        d.shown = shown;
        return d;
    } catch (const StoreError& e) {
        // Its messages name the settings store, which this is not.
        QString why = QString::fromStdString(e.what());
        why.remove(QRegularExpression(QStringLiteral("^settings store: ")));
        return failed(why);
    }
}

QString refused(const QString& shown, const QString& why)
{
    return QStringLiteral("%1 %2; nothing was written to it").arg(shown, why);
}

// Opens a pipe or a character device that lstat() found at `path`, making
// sure that what is opened is that very one.
Destination intoNode(const QByteArray& path, const QString& shown, const struct stat& seen)
{
    // A pipe waits here for its reader, as a shell's redirection does.
    fileio::Fd fd(::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(QStringLiteral("%1: %2").arg(shown, errorText(errno)));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        return failed(refused(shown, QStringLiteral("changed while it was opened")));
    Destination d = intoDescriptor(fd.get(), shown);
    d.owned = std::move(fd);
    return d;
}

Destination toPath(const QByteArray& path, const QString& shown, int hops, bool filesOnly)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return failed(QStringLiteral("%1: %2").arg(shown, errorText(errno)));
        if (hops > 0)
            return failed(refused(shown, QStringLiteral("is a link to a file that does not exist")));
        return replaceFile(path, shown, newFileMode());
    }
    const uid_t me = ::geteuid();
    // Root's own nodes (/dev/null, /dev/stdout) are trusted as the user's own:
    // root can put anything anywhere anyway.
    const bool trustedOwner = st.st_uid == me || st.st_uid == 0;
    if (S_ISLNK(st.st_mode)) {
        // Another user's link in a shared folder is how a file of the user's
        // own, or as root anyone's, would be overwritten.
        if (!trustedOwner)
            return failed(refused(shown, QStringLiteral("is a link made by another user")));
        if (hops >= kMaxHops)
            return failed(refused(shown, QStringLiteral("is a chain of too many links")));
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return failed(QStringLiteral("%1: %2").arg(shown, errorText(n < 0 ? errno : ENAMETOOLONG)));
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0)
                target.prepend(path.first(slash + 1));
        }
        if (const int fd = descriptorOf(target); fd >= 0)
            return filesOnly ? notAFile() : intoDescriptor(fd, shown);
        return toPath(target, shown, hops + 1, filesOnly);
    }
    if (S_ISREG(st.st_mode)) {
        if (st.st_uid != me)
            return failed(refused(shown, QStringLiteral("belongs to another user")));
        return replaceFile(path, shown, st.st_mode & 07777);
    }
    if (S_ISDIR(st.st_mode))
        return failed(refused(shown, QStringLiteral("is a folder")));
    if (S_ISBLK(st.st_mode))
        return failed(refused(shown, QStringLiteral("is a disk")));
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // Whoever reads another user's pipe would get the history.
        if (!trustedOwner)
            return failed(refused(shown, QStringLiteral("belongs to another user")));
        return filesOnly ? notAFile() : intoNode(path, shown, st);
    }
    return failed(refused(shown, QStringLiteral("is not a file that can be written")));
}

// With `filesOnly`, a destination that is not a file replaced whole is
// left unopened (notAFile set): a pipe is not kept waiting for its reader.
Destination openDestination(const QString& pathText, bool filesOnly = false)
{
    const QByteArray path = QFile::encodeName(pathText);
    if (path.isEmpty())
        return failed(QStringLiteral("no file was named"));
    if (const int fd = descriptorOf(path); fd >= 0)
        return filesOnly ? notAFile() : intoDescriptor(fd, path == "-" ? QStringLiteral("standard output") : pathText);
    return toPath(path, pathText, 0, filesOnly);
}

// Writes into the destination; empty, or why it failed (a new file is then
// removed, and no more is written).
QString put(Destination& d, const char* bytes, qsizetype size)
{
    if (!d.error.isEmpty())
        return d.error;
    if (const int err = writeAll(d.fd, bytes, size)) {
        if (d.temp) {
            fileio::dropNewTemp(*d.temp);
            d.temp.reset();
            d.error = QStringLiteral("cannot write %1: %2").arg(QString::fromLocal8Bit(d.target), errorText(err));
        } else {
            d.error = QStringLiteral("%1 cannot be written: %2").arg(d.shown, errorText(err));
        }
    }
    return d.error;
}

// A new file lands in place of the old one once it is whole.
QString finish(Destination& d)
{
    if (!d.error.isEmpty() || !d.temp)
        return d.error;
    const int err = fileio::landNewTemp(*d.temp, d.target, kTempPrefix);
    if (err != 0)
        fileio::dropNewTemp(*d.temp);
    d.temp.reset();
    if (err != 0)
        return QStringLiteral("%1: %2").arg(d.shown, errorText(err));
    fileio::syncFolder(d.target.first(std::max<qsizetype>(d.target.lastIndexOf('/'), 1)));
    return {};
}

// A new file that will not be finished goes, and nothing more is written.
void discard(Destination& d)
{
    if (d.temp) {
        fileio::dropNewTemp(*d.temp);
        d.temp.reset();
    }
    if (d.error.isEmpty())
        d.error = QStringLiteral("given up");
}

// Rows go out in blocks of this size: one write(2) per block, and memory
// that does not grow with the history.
constexpr qsizetype kBlock = 64 * 1024;

// The CSV of the rows `read` hands to its argument, written as they come:
// the one writer of every export, whoever reads the rows. `read` returns
// false when the rows it handed over are not to be finished.
template <typename Read>
void writeRows(Destination& d, Read&& read)
{
    // A row is read, written into the block and dropped.
    QByteArray block = historyCsvHeader().join(u',').toUtf8() + "\r\n";
    block.reserve(kBlock + 4096);
    const bool whole = read([&](const HistoryRowView& r) {
        appendHistoryCsvLine(block, r);
        if (block.size() < kBlock)
            return true;
        const bool ok = put(d, block.constData(), block.size()).isEmpty();
        block.resize(0);
        return ok;
    });
    if (whole)
        put(d, block.constData(), block.size());
}

} // namespace

bool isMonthText(const QString& month)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-(0[1-9]|1[0-2])")));
    return re.match(month).hasMatch() && !month.startsWith(QLatin1String("0000"));
}

QString writeExport(const QString& pathText, const QByteArray& bytes)
{
    Destination d = openDestination(pathText);
    put(d, bytes.constData(), bytes.size());
    return finish(d);
}

QString exportHistory(HistoryStore& store, const QString& path, const QString& month)
{
    if (!month.isEmpty() && !isMonthText(month))
        return QStringLiteral("not a month (yyyy-mm): %1").arg(month);
    Destination d = openDestination(path);
    if (!d.error.isEmpty())
        return d.error;
    // The store goes on past damage itself: what it hands over is the export.
    writeRows(d, [&](const std::function<bool(const HistoryRowView&)>& each) {
        store.forEachRowView(month, each);
        return true;
    });
    return finish(d);
}

ExportRun exportHistoryFile(const QByteArray& history, const QString& path, const QString& month,
                            const std::atomic<bool>& cancel)
{
    using End = ExportRun::End;
    if (!month.isEmpty() && !isMonthText(month))
        return {End::Done, QStringLiteral("not a month (yyyy-mm): %1").arg(month)};
    Destination d = openDestination(path, true);
    if (d.notAFile)
        return {End::HandBack, {}};
    if (!d.error.isEmpty())
        return {End::Done, d.error};
    // The month's bounds as the store reads them: "yyyy-MM" sorts before
    // every day of its month and after every day of the month before.
    QString from, to;
    if (!month.isEmpty()) {
        from = month;
        to = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))
                 .addMonths(1)
                 .toString(QStringLiteral("yyyy-MM"));
    }
    HistoryRowReader reader;
    HistoryRowReader::Counts counts;
    HistoryRowReader::Outcome how = HistoryRowReader::Outcome::Failed;
    bool wrote = true;
    if (reader.open(history)) {
        writeRows(d, [&](const std::function<bool(const HistoryRowView&)>& each) {
            how = reader.readViews(month.isEmpty() ? HistoryRowReader::Rows::All : HistoryRowReader::Rows::Month,
                                   from, to, nullptr, [&](const HistoryRowView& r) {
                                       // A row mended or left out is the store's to tell of.
                                       if (cancel.load(std::memory_order_relaxed) || counts.mended || counts.left)
                                           return false;
                                       return wrote = each(r);
                                   }, counts);
            return how == HistoryRowReader::Outcome::End && !counts.mended && !counts.left;
        });
    }
    if (!wrote)
        return {End::Done, finish(d)}; // could not be written: said as the store's export says it
    if (how == HistoryRowReader::Outcome::End && !counts.mended && !counts.left && !cancel.load())
        return {End::Done, finish(d)};
    discard(d);
    return {cancel.load() ? End::Cancelled : End::HandBack, {}};
}

} // namespace korrin
