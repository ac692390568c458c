// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/recordingdialer.h"

namespace korrin {

void RecordingDialer::setText(int dispId, const QString& value)
{
    if (dispId == failAt)
        throw DialError("recorded failure");
    const QString shown = (textMember(dispId) == TextMember::Password && !showSecrets) ? QStringLiteral("<secret>") : value;
    calls << QStringLiteral("set %1 %2").arg(dispId).arg(shown);
}

void RecordingDialer::call(int dispId)
{
    if (dispId == failAt)
        throw DialError("recorded failure");
    dialMethod(dispId);   // refuses what a real dialer refuses
    calls << QStringLiteral("call %1").arg(dispId);
}

} // namespace korrin
