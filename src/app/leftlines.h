// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <utility>

#include "dial/dialer.h"
#include "history/historyrecord.h"
#include "platform/platform.h"

namespace korrin {

class Program;

// A file beside the history (never in it) that a korrin ending with a line up
// leaves, so that the next start opens the history only when there may be a
// line to ask about. Anything odd in its place (a link, a folder, another
// user's file) is not trusted to say there is none, and never followed.
class LeftUpMarker {
public:
    enum class Found { Absent, Ours, Odd };

    // None (an empty path): nothing is looked at or written.
    explicit LeftUpMarker(QString path = QString()) : path_(std::move(path)) {}
    static QString beside(const QString& historyPath) { return historyPath + QStringLiteral(".leftup"); }

    QString path() const { return path_; }
    Found look() const;
    // Never throws; false when it could not be made.
    bool set();
    // Whatever stands there goes, a link as a link; never throws.
    void clear();

private:
    QString path_;
};

// Whether the history has work waiting at start: a line that may have been
// left up, or rows a lock kept out of it (its journal).
bool historyWorkWaiting(const QString& historyPath);

// The history's outcome of a connection korrin left up when it ended.
inline const QString kLeftRunning = QStringLiteral("left running");

// What finds a history row's line again, and the other way round.
LeftLine leftLineOf(const HistoryRecord& row);
HistoryRecord::Line historyLineOf(const LeftLine& line);

// What became of a line left up, as the next start found it.
enum class LeftLineEnd { Gone, Kept, HungUp, NotHungUp };
// The row's reason once its line is dealt with: what it said, and what became
// of the line (why, for one that could not be hung up).
QString settledReason(const QString& reason, LeftLineEnd end, const QString& why = QString());
// The question asked about a row whose line is still up.
QString leftLineQuestion(const HistoryRecord& row);
// Why a line left up ended up in the history so: up, or still being dialled.
QString leftReason(const LinkFacts& facts);

// Ending the program does not hang up, and books nothing; the line that is up
// (or being dialled) is written into the connection's history row, which
// becomes "left running". At the next start each such line that is still up
// is asked about once, "Disconnect" or "Keep"; one that has gone is only
// noted. Nothing here waits: the dialer answers from the event loop, and the
// question does not keep the windows from coming up.
class LeftLines : public QObject {
    Q_OBJECT
public:
    LeftLines(Platform& platform, Program& program);

    // The program ends: the line of the current dial, if any, is written
    // down. Never throws.
    void leave();
    // Start-up: the lines earlier korrins left are looked at.
    void check();
    // Where the mark that a line was left up is kept; none by default.
    void setMarker(const QString& path) { marker_ = LeftUpMarker(path); }

    // Lines still being looked at, asked about or ended.
    int busy() const { return probing_ + int(queue_.size()) + (asking_ ? 1 : 0); }

private:
    void probed(const HistoryRecord& row, LeftLineState state);
    void askNext();
    void answered(const HistoryRecord& row, bool disconnect);
    void settle(const HistoryRecord& row, LeftLineEnd end, const QString& why = QString());
    // Once nothing is being looked at: the mark goes when no line is left.
    void dropMarkerIfDone();

    Platform& p_;
    Program& program_;
    int probing_ = 0;
    bool asking_ = false;
    QList<HistoryRecord> queue_;
    LeftUpMarker marker_;
};

} // namespace korrin
