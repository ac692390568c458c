// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "dial/dialer.h"
#include <QHash>
#include <QList>
#include <QStringList>

namespace korrin {

// Records every member used, for tests, and plays link states as a real
// dialer would report them. Ids no dialer takes are refused as a real one
// refuses them. Passwords are recorded as "<secret>" when
// showSecrets is off, so test output need not show them.
class RecordingDialer : public Dialer {
public:
    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;
    LinkCounters counters() const override { return playedCounters; }
    QString name() const override { return QStringLiteral("recorder"); }
    // Reports a state to the listener, as the event loop would.
    void play(const LinkStatus& status) { report(status); }
    LeftLine leftLine() const override { return currentLine; }
    // Answered from the event loop with leftStates[the line's pid or uuid]
    // (Gone when not there); each line asked about is recorded.
    void probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done) override;
    // Records the line and answers with endWhy, from the event loop.
    void endLeftLine(const LeftLine& line, std::function<void(const QString& why)> done) override;

    QStringList calls;          // "set 5 MyConnection", "call 11"
    int failAt = -1;            // dispatch id that raises DialError
    bool showSecrets = true;
    LinkCounters playedCounters;
    LeftLine currentLine;
    QHash<QString, LeftLineState> leftStates;
    QList<LeftLine> probed;
    QList<LeftLine> ended;
    QString endWhy;
};

} // namespace korrin
