// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/recordingdialer.h"

#include <QTimer>

namespace korrin {

void RecordingDialer::setText(int dispId, const QString& value)
{
    // Thrown before recording, so the failing member never appears in calls.
    if (dispId == failAt)
        throw DialError("recorded failure");
    // With showSecrets off, setting the password to "pw" is recorded as "set N <secret>", N being
    // its dispatch id.
    const QString shown = (textMember(dispId) == TextMember::Password && !showSecrets) ? QStringLiteral("<secret>") : value;
    calls << QStringLiteral("set %1 %2").arg(dispId).arg(shown);
}

void RecordingDialer::call(int dispId)
{
    if (dispId == failAt)
        throw DialError("recorded failure");
    // Checked before the record, so an id refused by a throw here is left out of calls.
    dialMethod(dispId);   // refuses what a real dialer refuses
    calls << QStringLiteral("call %1").arg(dispId);
}

namespace {

QString keyOf(const LeftLine& line)
{
    // A positive pid is the key, otherwise the uuid; leftStates must be keyed the same way.
    return line.process.pid > 0 ? QString::number(line.process.pid) : line.uuid;
}

} // namespace

void RecordingDialer::probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done)
{
    probed << line;
    const LeftLineState state = leftStates.value(keyOf(line), LeftLineState::Gone);
    // Delivered on the next event-loop pass, never inside this call, so a test must run the loop
    // before done fires.
    QTimer::singleShot(0, [state, done = std::move(done)] { done(state); });
}

void RecordingDialer::endLeftLine(const LeftLine& line, std::function<void(const QString&)> done)
{
    ended << line;
    // endWhy is copied now, so changing it after this call does not change this answer.
    QTimer::singleShot(0, [why = endWhy, done = std::move(done)] { done(why); });
}

} // namespace korrin
