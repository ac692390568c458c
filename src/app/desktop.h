// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Which windowing system korrin runs on. The status strip needs X11: only
// there can a window ask for its place, to be kept above the others and to
// stay off the taskbar. Wayland's shell protocol has none of these requests.
#pragma once
#include <QByteArray>
#include <QString>

namespace korrin {

class SettingsStore;
class UiHost;

// The variables that decide it; an empty value counts as unset, as Qt counts it.
struct SessionEnvironment {
    QByteArray qtPlatform;      // QT_QPA_PLATFORM, the user's own choice
    QByteArray display;         // DISPLAY
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
    QByteArray sessionType;     // XDG_SESSION_TYPE

    static SessionEnvironment current();
};

// The platform to ask Qt for, or empty to leave Qt's own choice: xcb (through
// XWayland) on a Wayland session that offers an X display, unless the user
// named a platform.
QByteArray chooseQtPlatform(const SessionEnvironment& env);

// Asks Qt for the chosen platform while the application object is made, and
// takes the request back afterwards, so that the programs korrin starts see
// the user's environment unchanged.
//
// It also asks Qt's X11 platform to send pixels over the X connection rather
// than through shared memory (unless the user chose): with shared memory every
// repaint first waits on a round trip to the server, which wakes korrin twice
// more each second the strip's clock runs, and korrin's windows are too small
// for the copy to cost anything.
class PlatformRequest {
public:
    PlatformRequest();  // before the application object
    void withdraw();    // once it is made

private:
    bool platformSet_ = false;
    bool noShmSet_ = false;
};

// On a platform where the strip cannot be kept on top, says so in a message
// box, once for this user: that it was said is kept in the settings store.
// Returns whether the box was shown.
bool tellIfStripCannotStayOnTop(const QString& platformName, UiHost& ui, SettingsStore& store);

// What the box says; README's "Desktops" section says the same.
QString stripNotOnTopText();

} // namespace korrin
