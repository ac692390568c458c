// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "dial/dialer.h"
#include "dial/pppd/pppdrules.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace korrin {

// Dials by running pppd as a child. An entry name is the pppd peer of that
// name; a phone number goes through the peer "provider" with chat's -T.
// The password reaches pppd through an inherited pipe (passwordfd plugin).
//
// pppd runs with "nodetach", so its log comes to a pipe that is read on the
// event loop; "up_sdnotify" makes it send "READY=1" to a datagram socket of
// ours once a network protocol is up, which is the link-up signal. Its end is
// seen through a pidfd and its exit status gives the reason.
//
// The child outlives this object on purpose: ending the program while
// connected must not drop the line, so the destructor neither signals nor
// waits for it, and pppd starts with SIGPIPE blocked, so a log line written
// after korrin has gone is lost instead of ending pppd. A pppd that was asked
// to hang up is another matter: see finishHangUps.
class PppdDialer : public QObject, public MemberDialer {
    Q_OBJECT
public:
    PppdDialer();
    ~PppdDialer() override;
    PppdDialer(const PppdDialer&) = delete;
    PppdDialer& operator=(const PppdDialer&) = delete;

    LinkCounters counters() const override;
    QString name() const override { return QStringLiteral("pppd"); }
    // The pppd of the current dial, pinned by its boot and start time.
    LeftLine leftLine() const override;
    // Up while that very process runs; no other process with its number counts.
    void probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done) override;
    // SIGTERM to that process alone, SIGKILL after termWaitMs; done once it
    // has ended, or why not.
    void endLeftLine(const LeftLine& line, std::function<void(const QString& why)> done) override;

    // The pppd of the current dial, 0 when none.
    pid_t pid() const;
    // pppds that were hung up and have not ended yet.
    int ending() const { return int(ending_.size()); }
    // For the program's end (the destructor does it too): every pppd that
    // was hung up and has not ended gets a moment to end by itself, then
    // SIGKILL, instead of the kill timer that ends with the program. The
    // pppd of the current dial is left running.
    void finishHangUps();
    // What pppd wrote last for the current or the last dial, each line as
    // pppdShownLine makes it; the decisive one is in the reason of its end.
    QStringList lastLines() const { return lastLines_.lines(); }
    // The arguments the next dial gives pppd, the password descriptor as N.
    QStringList arguments(int passwordFd) const;

    // Where pppd is looked for after PATH: a user's PATH often lacks sbin.
    QStringList fallbackDirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    // "plugin" is a privileged pppd option; from a normal user the peer file
    // has to load it.
    bool pluginOnCommandLine = (geteuid() == 0);
    // Ask pppd for its link-up datagram; off, the link counts as up when pppd
    // logs its local address (for a pppd built without that option).
    bool notifyLinkUp = true;
    // How long a hang-up waits after SIGTERM before SIGKILL. Nothing waits
    // for it: the hang-up returns at once and pppd is reaped when it ends.
    int termWaitMs = 5000;
    // The moment finishHangUps gives them, in all, before SIGKILL.
    int exitWaitMs = 200;
    // Where the byte counters of the interface are read.
    QString sysNet = QStringLiteral("/sys/class/net");

    struct Run;
    struct LeftEnd;

private:
    // The current members as pppd is to be given them.
    PppdCall pppdCall(int passwordFd) const;
    void dial() override;
    void hangUp() override;
    void onOutput(Run& run);
    void onReady(Run& run);
    void onExit(Run& run);
    void line(Run& run, const QString& text);
    // Dialling, once a run.
    void sayDialling(Run& run);
    void goUp(Run& run);
    void dispose(Run* run);

    PppdLastLines lastLines_;
    std::unique_ptr<Run> current_;
    std::vector<std::unique_ptr<Run>> ending_;
    std::vector<std::unique_ptr<LeftEnd>> leftEnds_;
};

} // namespace korrin
