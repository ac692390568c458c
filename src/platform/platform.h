// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace korrin {

class Clock;
class SettingsStore;
class Secrets;
class Dialer;
class Launcher;
class UiHost;
class Notifier;

// Everything the windows take from the machine, handed to each of them. Each
// seam's header lives with its room (platform/, storage/, dial/); a file that
// uses a seam includes that header.
struct Platform {
    Clock& clock;
    SettingsStore& store;
    Secrets& secrets;
    Dialer& dialer;
    Launcher& launcher;
    UiHost& ui;
    Notifier& notifier;
};

} // namespace korrin
