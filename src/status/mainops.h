// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace korrin {

// What the strip and the popup menu may do to the main window.
class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;
    virtual void showMain(bool toFront) = 0; // toFront: also raise it
    virtual void hideMain() = 0;
    virtual void extendtime() = 0;
    virtual void startconnect() = 0;
    virtual void disconect() = 0;
    virtual void endProgram() = 0;
    virtual void showHistory() = 0;
};

} // namespace korrin
