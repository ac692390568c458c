// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/desktop.h"
#include "fakes/fakeuihost.h"
#include "fakes/memorystore.h"
#include "platform/uihost.h"
#include "storage/settingsstore.h"

#include <gtest/gtest.h>


using namespace korrin;

TEST(Desktop, PlatformChoiceByEnvironment)
{
    // Each env gives, in order, the user's own platform, the X display, the Wayland display and
    // the session type, as the case names show. An empty expected text means no platform is
    // requested. The table bears out that "xcb;wayland" is asked for only when the user set none,
    // an X display exists, and either a Wayland display or a session type of "wayland" marks the
    // session as Wayland.
    const struct {
        const char* what;
        SessionEnvironment env;
        const char* expected;
    } cases[] = {
        {"Wayland session with XWayland", {"", ":0", "wayland-0", "wayland"}, "xcb;wayland"},
        {"only WAYLAND_DISPLAY tells it is Wayland", {"", ":1", "wayland-0", ""}, "xcb;wayland"},
        {"only XDG_SESSION_TYPE tells it is Wayland", {"", ":1", "", "wayland"}, "xcb;wayland"},
        {"the user's platform wins", {"wayland", ":0", "wayland-0", "wayland"}, ""},
        {"the user's xcb is left alone too", {"xcb", ":0", "wayland-0", "wayland"}, ""},
        {"Wayland without an X display", {"", "", "wayland-0", "wayland"}, ""},
        {"X11 session", {"", ":0", "", "x11"}, ""},
        {"no session type, X display only", {"", ":0", "", ""}, ""},
        {"a session type other than wayland", {"", ":0", "", "tty"}, ""},
        {"no display at all", {"", "", "", ""}, ""},
    };
    // The case name goes into the failure message, so a mismatch names its row.
    for (const auto& c : cases)
        EXPECT_EQ(chooseQtPlatform(c.env), QByteArray(c.expected)) << c.what;
}

// The request reaches Qt through the environment and leaves it again, so
// that the programs korrin starts do not inherit it; a user's own value stays.
TEST(Desktop, PlatformRequestIsWithdrawnAndUserValueKept)
{
    const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_XCB_NO_MITSHM"};
    // All five variables are saved first and put back at the end, so later tests in the same
    // process see the environment they started with.
    QByteArray saved[5];
    for (int i = 0; i < 5; ++i)
        saved[i] = qgetenv(names[i]);
    // With neither variable set by the user and both displays present, the request must choose
    // xcb;wayland.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_XCB_NO_MITSHM");
    qputenv("DISPLAY", ":5");
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    {
        PlatformRequest request;
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));
        // QT_XCB_NO_MITSHM is set to "1" alongside the platform, and withdraw removes both.
        EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray("1"));
        request.withdraw();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
    }
    // Both variables now hold user values before the request exists, so withdrawing must leave
    // them untouched.
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_XCB_NO_MITSHM", "0");
    {
        PlatformRequest request;
        request.withdraw();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
        EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray("0"));
    }
    // qgetenv returns a null array for an absent variable, so such a variable is unset again
    // rather than set to an empty value.
    for (int i = 0; i < 5; ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
}

TEST(Desktop, StripNoticeOnWaylandOnlyAndOnce)
{
    MemoryStore store;
    FakeUiHost ui;
    // Any platform but Wayland, including an empty name, returns false, shows no box and writes no
    // key.
    for (const char* platform : {"xcb", "offscreen", ""})
        EXPECT_FALSE(tellIfStripCannotStayOnTop(QString::fromLatin1(platform), ui, store)) << platform;
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(store.keyCount(), 0);

    // The first Wayland start shows one information box and stores "1" under
    // Desktop/StripNotOnTopTold in kApp.
    EXPECT_TRUE(tellIfStripCannotStayOnTop(QStringLiteral("wayland"), ui, store));
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, stripNotOnTopText());
    EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(store.read(kApp, QStringLiteral("Desktop"), QStringLiteral("StripNotOnTopTold"), {}), QStringLiteral("1"));
    EXPECT_EQ(store.keyCount(), 1);  // no key of the windows is touched

    // The next start on Wayland, whatever the plugin's variant, says nothing.
    EXPECT_FALSE(tellIfStripCannotStayOnTop(QStringLiteral("wayland-egl"), ui, store));
    EXPECT_EQ(ui.boxes.size(), 1);
}

TEST(Desktop, StripNoticeWithAStoreThatRefusesWrites)
{
    MemoryStore store;
    // With writes refused, the told-marker cannot be kept, so each call on Wayland shows the
    // notice anew instead of reporting an error.
    store.failWrites(true);
    FakeUiHost ui;
    EXPECT_TRUE(tellIfStripCannotStayOnTop(QStringLiteral("wayland"), ui, store));
    EXPECT_TRUE(tellIfStripCannotStayOnTop(QStringLiteral("wayland"), ui, store));
    EXPECT_EQ(ui.boxes.size(), 2);  // told again rather than failing
}
