// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/desktop.h"

#include "platform/uihost.h"
#include "rules/settingskeys.h"
#include "storage/settingsstore.h"

#include <QtGlobal>

namespace korrin {

namespace {
const char kPlatformVariable[] = "QT_QPA_PLATFORM";
const char kNoShmVariable[] = "QT_XCB_NO_MITSHM";
} // namespace

SessionEnvironment SessionEnvironment::current()
{
    return {qgetenv(kPlatformVariable), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
}

QByteArray chooseQtPlatform(const SessionEnvironment& env)
{
    if (!env.qtPlatform.isEmpty() || env.display.isEmpty())
        return {};
    const bool wayland = !env.waylandDisplay.isEmpty() || env.sessionType == "wayland";
    // Wayland stays as the fallback for an X display that does not answer:
    // Qt tries the names in turn, and a strip that floats beats no program.
    return wayland ? QByteArrayLiteral("xcb;wayland") : QByteArray();
}

PlatformRequest::PlatformRequest()
{
    const QByteArray platform = chooseQtPlatform(SessionEnvironment::current());
    if (!platform.isEmpty())
        platformSet_ = qputenv(kPlatformVariable, platform);
    if (!qEnvironmentVariableIsSet(kNoShmVariable))
        noShmSet_ = qputenv(kNoShmVariable, "1");
}

void PlatformRequest::withdraw()
{
    if (platformSet_)
        qunsetenv(kPlatformVariable);
    if (noShmSet_)
        qunsetenv(kNoShmVariable);
    platformSet_ = noShmSet_ = false;
}

QString stripNotOnTopText()
{
    return QStringLiteral(
        "This desktop runs Veltamo as a Wayland program: the status strip cannot be kept on top of other "
        "windows, nor placed at the top right of the screen.\n\n"
        "Where the desktop offers XWayland (an X display), Veltamo uses it and the strip can be kept on top.");
}

bool tellIfStripCannotStayOnTop(const QString& platformName, UiHost& ui, SettingsStore& store)
{
    if (!platformName.startsWith(QLatin1String("wayland")))
        return false;
    if (keys::read(store, keys::stripNotOnTopTold) == QLatin1String("1"))
        return false;
    // Noted before the box is shown, so that ending the program while the
    // box is open counts as told. A store that cannot be written only means
    // the box comes again next time.
    try {
        store.writeBatch(kApp, {keys::writeOf(keys::stripNotOnTopTold, QStringLiteral("1"))});
    } catch (const StoreError&) {
    }
    ui.message(nullptr, stripNotOnTopText(), QStringLiteral("Veltamo"), BoxIcon::Information);
    return true;
}

} // namespace korrin
