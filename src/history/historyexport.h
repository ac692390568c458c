// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>

#include "history/historystore.h"

namespace korrin {

// "yyyy-MM" with a year from 0001 and a month from 01 to 12, nothing around it.
bool isMonthText(const QString& month);

// Writes one month ("yyyy-MM") or, with an empty month, every connection as
// CSV to path (see writeExport), each row as it is read: memory does not grow
// with the history. Empty on success, else the reason.
QString exportHistory(HistoryStore& store, const QString& path, const QString& month);

// How an export off the store's thread ended.
struct ExportRun {
    enum class End {
        Done,      // written, or not with `error` as exportHistory says it
        HandBack,  // left to exportHistory on the store's thread; nothing written
        Cancelled, // nothing written
    };
    End end = End::Done;
    QString error;
};

// exportHistory for a thread of its own, with the same bytes and the same
// rules for the path: the rows are read on a connection of its own to the
// store's file `history` (which the store found a plain file of this user).
// What only the store can deal with is handed back before anything is left
// behind: a read that failed (a damaged page, which the store recovers
// from), rows that had to be mended (which the store tells of), and a path
// that is not a file replaced whole (what went into a pipe cannot be taken
// back). `cancel` stops it as soon as the next row is read.
ExportRun exportHistoryFile(const QByteArray& history, const QString& path, const QString& month,
                            const std::atomic<bool>& cancel);

// Puts `bytes` where the user asked, as a shell redirection would, without
// being turned against them by what stands at the path:
//  - "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: written into
//    that descriptor of this process;
//  - nothing there: a new file, whole or not at all (temporary file, renamed);
//  - a plain file of this user: replaced whole, keeping its mode;
//  - a pipe, a terminal or another character device of this user or of
//    root: written into, never replaced;
//  - a link made by this user or by root: what it leads to, by the rules
//    above;
//  - anything else (a link or file of another user, a folder, a disk, a
//    socket, a dangling link) is refused and left as it is.
// Empty on success, else the reason.
QString writeExport(const QString& path, const QByteArray& bytes);

} // namespace korrin
