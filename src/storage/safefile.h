// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <sys/types.h>
#include "storage/settingsstore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/stat.h>
#include <utility>

namespace korrin::fileio {

// File handling for files another user, an editor or a crash may have left
// anything in place of: every writer of this program's own files goes
// through it. Paths are bytes as the file system has them. What fails is
// thrown as StoreError unless said otherwise.

// How many copies of a file put aside are kept, unless told otherwise.
inline constexpr int kKeptCopies = 5;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_;
};

// ---- reading ---------------------------------------------------------------

// Why a file of this user cannot be used, or empty when it can: a link, not a
// plain file, another user's.
QString unusableWhy(const struct stat& st);

// What stands at a path, looked at before opening it: opening a pipe waits
// for a writer, and opening a device can do things of its own. A link to a
// usable file is usable.
struct Probe {
    enum Kind { Absent, Usable, Unusable };
    Kind kind = Absent;
    bool link = false;
    QString why; // for Unusable
};
Probe probe(const QByteArray& path);

// Opens a file the probe found usable, without waiting on whatever may have
// taken its place since, and reads it whole unless it holds more than
// maxBytes. Returns the open descriptor, or -1 with `why` set.
int openAndRead(const QByteArray& path, qint64 maxBytes, struct stat& st, QByteArray& bytes, QString& why);

// The same file, unchanged since the first look: inode, size and times.
bool sameFile(const struct stat& a, const struct stat& b);

// ---- folders ---------------------------------------------------------------

// Creates the folder and any missing parents with mode 0700. An existing
// folder of this user (or a link to one) is narrowed to 0700; one of another
// user is refused, as is anything else in its place.
void makePrivateFolder(const QByteArray& path);
// The same without throwing: why the folder cannot be had, or empty.
QString tryMakePrivateFolder(const QByteArray& path);
// Makes a rename or link in the folder durable; best effort.
void syncFolder(const QByteArray& path);

// ---- replacing a file --------------------------------------------------------

// A new file beside `target`, named tempPrefix + six random characters, mode
// 0600, holding `bytes` but not yet synced. Nothing is left behind on failure.
struct TempFile {
    QByteArray path;
    Fd fd;
};
TempFile writeTemp(const QByteArray& target, const QByteArray& tempPrefix, const QByteArray& bytes);
// Syncs the temporary file and renames it to `target`: 0, or the error, with
// the temporary file removed.
int landTemp(int fd, const QByteArray& temp, const QByteArray& target);
// A new file for `target` that has no name until it lands (O_TMPFILE), so
// that nothing of it is left when the program is killed or the machine stops
// first. Where the file system cannot make one, a named file as writeTemp
// makes (the result's `path` then names it). Empty, mode `mode`. Throws
// StoreError when neither can be made.
TempFile newTemp(const QByteArray& target, const QByteArray& tempPrefix, mode_t mode);
// Syncs a file from newTemp, gives it a name beside `target` and renames it
// over `target`: 0, or the error, with nothing left behind.
int landNewTemp(TempFile& temp, const QByteArray& target, const QByteArray& tempPrefix);
// Removes a file from newTemp that will not land.
void dropNewTemp(TempFile& temp);
// Tests only: false makes newTemp act as on a file system without O_TMPFILE.
void setUnnamedTempsForTesting(bool allowed);

// Removes what a writer that died before its rename left in the folder; to
// be called only while no one else can be writing.
void removeStaleTemps(const QByteArray& folder, const QByteArray& tempPrefix);

// ---- putting a file aside ---------------------------------------------------

// Copies put aside are named <name>.damaged-yyyyMMdd-HHmmss, with -1, -2...
// after it for more in the same second.
struct Aside {
    // The newest this many are kept, older ones removed; 0 keeps every one.
    int keep = kKeptCopies;
    // The time in the name: UTC, or the local time.
    bool localTime = false;
    // Files <name><suffix> that belong to the file and go with it, as
    // <copy><suffix>; best effort. Pruning knows nothing of them: keep 0.
    QList<QByteArray> companions;
};
// Moves whatever stands at folder/name aside (a link, a pipe or a folder as
// it is, never what a link points to). Returns the new path.
QByteArray keepAside(const QByteArray& folder, const QByteArray& name, const Aside& how = {});
// Keeps `bytes`, what folder/name holds, as a synced private copy beside it,
// named and pruned as keepAside does by default.
void keepCopy(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes);
// Drops all but the newest `keep` of folder/name.damaged-*.
void pruneCopies(const QByteArray& folder, const QByteArray& name, int keep);

} // namespace korrin::fileio
