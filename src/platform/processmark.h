// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QString>

namespace korrin {

// A process as it can be found again later (the korrin that wrote a running
// row, the pppd korrin left up). A pid alone is not enough: after a reboot,
// or once the old process is gone, the same number can belong to anything.
// The boot id and the process's start time (clock ticks since boot) pin it
// to one process of one boot.
struct ProcessMark {
    qint64 pid = 0;
    QString boot;       // /proc/sys/kernel/random/boot_id; empty when unknown
    qint64 started = -1; // from /proc/PID/stat; -1 when unknown

    // This process.
    static ProcessMark self();
    // A process of this boot as it is now; pid 0 when there is none.
    static ProcessMark of(qint64 pid);
    // This machine's boot id, empty when it cannot be read.
    static QString currentBoot();

    // Whether the process marked still runs. When in doubt (a fact that
    // cannot be read) it is taken as running: closing the row of a live
    // korrin would be worse than leaving a dead one marked until later.
    bool isRunning() const;
    // Whether this very process still runs: its pid, in this boot, started
    // at the same tick. Doubt counts the other way here: what is done to a
    // process found this way (a signal) must never reach another one.
    bool isSameRunning() const;

    bool operator==(const ProcessMark&) const = default;
};

} // namespace korrin
