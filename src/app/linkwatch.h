// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QObject>
#include <QString>

#include "dial/dialer.h"
#include "history/historyrecord.h"
#include "platform/platform.h"

namespace korrin {

class Program;

// Follows the line of the current connection as the dialer reports it: a
// dial that fails before the line came up ends the countdown without booking;
// a line that drops later is reported with the offer to dial again or to
// disconnect. The strip's time tooltip gains a line with the link state.
class LinkWatch : public QObject {
    Q_OBJECT
public:
    LinkWatch(Platform& platform, Program& program);
    ~LinkWatch() override;

    // From the main window: a dial (or a redial) is about to start.
    void aboutToDial();
    // From the main window: the dialer refused to start the dial.
    void dialRefused(const QString& reason);
    // From the disconnection: korrin ends the line itself.
    void hungUp();

    // What the history keeps of the current line, read before it is hung up.
    LinkFacts facts() const;

    // The link-state line of the strip's tooltip; empty before the first dial.
    QString stateLine() const { return line_; }
    // The notice about the line that is still up, 0 when none.
    int notice() const { return notice_; }

private:
    void onLink(const LinkStatus& status);
    void lost(const QString& reason);
    void redial();
    void setLine(const QString& line);
    void withdrawNotice();

    Platform& p_;
    Program& program_;
    bool active_ = false;      // a dial of ours is running: not hung up, not failed
    bool up_ = false;
    bool everUp_ = false;      // the line was up during this countdown
    bool redialling_ = false;
    quint64 serial_ = 0;       // answers to older notices are stale
    QString target_;
    QString since_;
    QString reason_;           // why the line went down or the dial failed
    QString line_;
    int notice_ = 0;
};

} // namespace korrin
