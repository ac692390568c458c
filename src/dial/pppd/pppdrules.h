// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What pppd is given and what it says back, as plain functions: the
// dialer in pppddialer.h runs the process and asks these.
#include "dial/dialer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <deque>

namespace korrin {

// The sentence for an exit status of pppd (pppd(8), EXIT STATUS), lower case
// without a full stop, to follow "Line down at 10:58:12: ".
QString pppdExitReason(int exitStatus);
// The same for a pppd ended by a signal.
QString pppdSignalReason(int signal);

// How a pppd ended, from waitpid's status: the code a link state carries
// (the exit status, or 128 and the signal) and the sentence for it.
struct PppdEnding {
    int code = -1;
    QString reason;
};
PppdEnding pppdEnding(int waitStatus);

// Whether a name can name a pppd peer: a plain file name below
// /etc/ppp/peers ("call NAME") that does not read as an option.
bool pppdPeerName(const QString& name);

// One dial as pppd is to be given it.
struct PppdCall {
    enum class Via { Nothing, Peer, Provider };
    Via via = Via::Nothing;
    QString target;           // Peer: the peer's name; Provider: the number chat dials
    QString login, domain;
    int passwordFd = -1;      // the descriptor pppd reads the password from; -1: none
    bool notifyLinkUp = true; // "up_sdnotify"
    bool pluginOnCommandLine = false;
};

// Why pppd cannot be given this dial, as a sentence a user can read; empty
// when it can.
QString pppdRefusal(const PppdCall& call);
// The arguments pppd is started with, after its own name.
QStringList pppdArguments(const PppdCall& call);

// pppd's log arrives in pieces: more is added to partial and the lines it
// completes are handed back. A line that grows past 8 KiB without ending is
// handed back as it stands, so a runaway line cannot grow without bound.
QStringList takePppdLogLines(QByteArray& partial, QByteArrayView more);

// What one line of pppd's log said, once taken into a link's status.
struct PppdLogLine {
    bool changed = false;        // the interface or the local address is new
    bool localAddress = false;   // the line gives the local address
};
// Takes the interface and the local address from a line of pppd's log. An
// IPv4 address wins over IPv6's link-local, which only stands in for it.
PppdLogLine takePppdLogLine(const QString& line, LinkStatus& status);

// A line of pppd's output as korrin may keep and show it: the password given
// and any "password=..." pppd prints (its "show-password") hidden, control and
// direction characters gone, cut to a length a message can hold. The password
// is hidden before anything else, so no part of it survives the cut.
QString pppdShownLine(const QString& line, const QString& password);

// The last lines pppd wrote for one dial, each as pppdShownLine makes it, so
// a pppd that talks without end holds a fixed amount of memory.
class PppdLastLines {
public:
    static constexpr int kLines = 20;
    void add(const QString& shownLine);
    QStringList lines() const;
    void clear() { lines_.clear(); }

private:
    std::deque<QString> lines_;
};

// Among pppd's last lines, the one that says why it ended, without pppd's
// name in front; empty when none says more than its exit status does. The
// last error in its words wins (pppd's fatal error is the last thing it says),
// else the first option complaint it printed under its name.
QString pppdDecisiveLine(const QStringList& lines);
// The reason of an ending with pppd's own words after it: "pppd refused its
// options: Can't open options file ...". The advice in brackets gives way to
// them; without them the reason stays as it was.
QString pppdReasonWith(const PppdEnding& ending, const QString& said);

// Whether a datagram from pppd's "up_sdnotify" says the link is up.
bool pppdSaysReady(QByteArrayView datagram);

} // namespace korrin
