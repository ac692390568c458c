// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QStringList>

#include "status/mainops.h"

namespace korrin::test {

// Records what the strip and the menu ask of the main window.
struct RecordingOps : MainWindowOps {
    QStringList calls;
    void showMain(bool toFront) override { calls << (toFront ? QStringLiteral("showMain front") : QStringLiteral("showMain")); }
    void hideMain() override { calls << QStringLiteral("hideMain"); }
    void extendtime() override { calls << QStringLiteral("extendtime"); }
    void startconnect() override { calls << QStringLiteral("startconnect"); }
    void disconect() override { calls << QStringLiteral("disconect"); }
    void endProgram() override { calls << QStringLiteral("endProgram"); }
    void showHistory() override { calls << QStringLiteral("showHistory"); }
};

} // namespace korrin::test
