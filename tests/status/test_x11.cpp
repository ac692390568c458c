// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The strip against a real X server and window manager. Runs when the test
// program is started on the xcb platform (under Xvfb); starts openbox when no
// window manager is running. Skipped on the offscreen platform.
#include "../app/fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

#include "dial/dialer.h"
#include "status/frmmenus.h"

#include "platform/twips.h"
#include "platform/wmhints.h"
#include "status/topmost.h"

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#include <cstdlib>
#define KORRIN_TEST_XCB 1
#endif

using namespace korrin;
using korrin::test::ProgramFixture;

#ifdef KORRIN_TEST_XCB
namespace {

QList<uint32_t> property32(xcb_connection_t* c, xcb_window_t w, const char* name)
{
    QList<uint32_t> out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, x11Atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            out.append(v[i]);
    }
    std::free(r);
    return out;
}

bool windowManagerRunning(xcb_connection_t* c)
{
    return !property32(c, x11Root(c), "_NET_SUPPORTING_WM_CHECK").isEmpty();
}

// The child of the root that holds the window (the manager's frame).
xcb_window_t topLevel(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_window_t root = x11Root(c);
    for (int i = 0; i < 16; ++i) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!t)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = t->parent;
        std::free(t);
        if (parent == root)
            return w;
        w = parent;
    }
    return XCB_WINDOW_NONE;
}

// Place in the stacking order, bottom 0; -1 when not a mapped top-level.
int stackPlace(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_window_t top = topLevel(c, w);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (!viewable)
        return -1;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, x11Root(c)), nullptr);
    int place = -1;
    if (t) {
        const xcb_window_t* ch = xcb_query_tree_children(t);
        for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
            if (ch[i] == top)
                place = i;
    }
    std::free(t);
    return place;
}

xcb_window_t inputFocus(xcb_connection_t* c)
{
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t w = r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return w;
}

// A window of another program, made keep-above by it.
struct OtherProgram {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t w = XCB_WINDOW_NONE;

    void open(QRect at, bool takesFocus, std::initializer_list<const char*> states = {"_NET_WM_STATE_ABOVE"})
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        w = xcb_generate_id(c);
        const uint32_t values[] = {s->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, static_cast<int16_t>(at.x()),
                          static_cast<int16_t>(at.y()), static_cast<uint16_t>(at.width()),
                          static_cast<uint16_t>(at.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        QList<xcb_atom_t> state;
        for (const char* name : states)
            state.append(x11Atom(c, name));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x11Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(state.size()), state.constData());
        // WM_HINTS: flags InputHint, input; the rest unused.
        const uint32_t hints[9] = {1, takesFocus ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        // Placed where asked, not by the manager's placement rules.
        uint32_t size[18] = {};
        size[0] = 1 | 4; // USPosition | PPosition
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            size);
        xcb_map_window(c, w);
        xcb_flush(c);
    }
    // Asks the manager to put the window on top of its layer again.
    void raise()
    {
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        xcb_flush(c);
    }
    // Activates the window as a pager or task bar does: the manager may turn
    // down a new window's own claim to the focus (it does under load, when
    // the window seems to come too long after the user's last action), but
    // not the user's choice.
    void activate()
    {
        ask("_NET_ACTIVE_WINDOW", {2 /* from a pager */, XCB_CURRENT_TIME});
    }
    // Asks the manager to add or remove a state, as a program does once its
    // window is up.
    void setState(bool add, const char* name)
    {
        ask("_NET_WM_STATE", {add ? 1u : 0u, x11Atom(c, name), 0, 1 /* an application's request */});
    }
    // A request to the manager, sent to the root window.
    void ask(const char* type, std::initializer_list<uint32_t> data)
    {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = x11Atom(c, type);
        std::copy(data.begin(), data.end(), ev.data.data32);
        xcb_send_event(c, 0, x11Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
    }
    void close()
    {
        if (w != XCB_WINDOW_NONE)
            xcb_destroy_window(c, w);
        xcb_flush(c);
        w = XCB_WINDOW_NONE;
    }
    ~OtherProgram()
    {
        close();
        xcb_disconnect(c);
    }
};

// Runs events until the condition holds, without pausing between looks, so
// that the time it took says how fast the strip reacted.
template <typename F>
bool spinUntil(F cond, int timeoutMs, qint64* tookMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    if (tookMs)
        *tookMs = clock.elapsed();
    return true;
}

// Keys, clicks and pointer moves through the server's own input (XTEST), as
// a user's.
bool xdotool(const QStringList& args)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    return !exe.isEmpty() && QProcess::execute(exe, args) == 0;
}

bool movePointer(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

struct StatusX11 : ProgramFixture {
    static inline QProcess* wm = nullptr;
    xcb_connection_t* c = nullptr;

    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || windowManagerRunning(x11Connection()))
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return;
        wm = new QProcess;
        wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm->start(openbox, {QStringLiteral("--sm-disable")});
        (void)QTest::qWaitFor([] { return windowManagerRunning(x11Connection()); }, 10000);
        // The manager announces itself before it takes on windows, and a
        // window mapped in between can be lost: wait until it manages one.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            OtherProgram probe;
            probe.open(QRect(0, 0, 10, 10), false);
            if (QTest::qWaitFor(
                    [&] { return property32(x11Connection(), x11Root(x11Connection()), "_NET_CLIENT_LIST").contains(probe.w); },
                    1000))
                break;
        }
    }
    static void TearDownTestSuite()
    {
        if (!wm)
            return;
        wm->terminate();
        wm->waitForFinished(5000);
        delete wm;
        wm = nullptr;
    }
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        c = x11Connection();
        if (!c || !windowManagerRunning(c))
            GTEST_SKIP() << "needs a window manager (openbox)";
        ProgramFixture::SetUp();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        t->ui.screen = QSize(twips(screen.width()), twips(screen.height()));
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stackPlace(c, strip()) >= 0; }, 5000));
    }
    xcb_window_t strip() { return static_cast<xcb_window_t>(program->status().winId()); }
    xcb_window_t mainWindow() { return static_cast<xcb_window_t>(f->winId()); }
};

} // namespace

TEST_F(StatusX11, SitsAboveTheScreensTopEdgeWithoutATaskbarEntry)
{
    const int screenTw = t->ui.screen.width();
    xcb_translate_coordinates_reply_t* r =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, strip(), x11Root(c), 0, 0), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dst_x, px(screenTw - (1815 + 1000)));
    EXPECT_EQ(r->dst_y, -2);
    std::free(r);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return property32(c, strip(), "_NET_WM_STATE").contains(x11Atom(c, "_NET_WM_STATE_SKIP_PAGER")); }, 5000));
    const QList<uint32_t> state = property32(c, strip(), "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(state.contains(x11Atom(c, s))) << s;
    // WM_HINTS input: false, so clicks never give it the focus.
    const QList<uint32_t> hints = property32(c, strip(), "WM_HINTS");
    ASSERT_GE(hints.size(), 2);
    EXPECT_TRUE(hints[0] & 1);
    EXPECT_EQ(hints[1], 0u);
}

TEST_F(StatusX11, ComesBackOnTopOfAnotherProgramsTopmostWindowWithoutTakingTheFocus)
{
    const struct {
        bool otherTakesFocus; // otherwise the main window has it and keeps it
    } cases[] = {{false}, {true}};
    // One program for both cases: a program that has just ended may leave its
    // window ids to the next one, and a new window under the id of one the
    // manager is still letting go of is not handled as a new window.
    OtherProgram other;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.otherTakesFocus ? "the other window has the focus" : "the main window has the focus");
        f->showMain(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == mainWindow(); }, 5000));

        const TopmostKeeper* keeper = program->status().findChild<TopmostKeeper*>(QStringLiteral("topmostKeeper"));
        ASSERT_NE(keeper, nullptr);
        other.close();
        const QRect stripRect = program->status().geometry();
        int raises = keeper->raises();
        other.open(stripRect.adjusted(-40, 2, 40, 60), k.otherTakesFocus);
        const xcb_window_t focused = k.otherTakesFocus ? other.w : mainWindow();
        if (k.otherTakesFocus) {
            // A window that takes the focus may be mapped without it, under
            // the focused one, and never cover the strip; the user then
            // brings it to the front.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return property32(c, x11Root(c), "_NET_CLIENT_LIST").contains(other.w); }, 5000));
            other.activate();
        }

        // The new window comes up, normally over the strip, then the other
        // program raises it again twice; each time the strip is put back on top.
        for (int round = 0; round < 3; ++round) {
            if (round > 0)
                other.raise();
            qint64 took = 0;
            ASSERT_TRUE(spinUntil(
                [&] {
                    // Round 0: the manager does not always map the new window
                    // over the strip (under load it may place it low); then
                    // there is nothing to win back.
                    return (round == 0 || keeper->raises() > raises) && stackPlace(c, other.w) >= 0
                        && stackPlace(c, strip()) > stackPlace(c, other.w);
                },
                5000, &took))
                << "round " << round << ": " << keeper->raises() - raises << " raises, strip at "
                << stackPlace(c, strip()) << ", the other window at " << stackPlace(c, other.w);
            raises = keeper->raises();
            std::cout << "[ info ] strip on top again " << took << " ms after the other window's request\n";
            if (k.otherTakesFocus) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == other.w; }, 5000));
            }
            EXPECT_EQ(inputFocus(c), focused) << "round " << round;
        }
        EXPECT_FALSE(program->status().isActiveWindow());
    }
}

// A focused fullscreen window stays above keep-above windows: the manager turns
// the strip's request down, and the strip waits instead of asking again and
// again, until the stacking changes in a way it can win.
TEST_F(StatusX11, WaitsUnderAFullscreenWindowUntilItCanWin)
{
    const TopmostKeeper* keeper = program->status().findChild<TopmostKeeper*>(QStringLiteral("topmostKeeper"));
    ASSERT_NE(keeper, nullptr);
    // Whether a second passes without a request, within a few: the manager
    // may restack the windows a few times while it brings one up.
    auto settles = [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            const int raises = keeper->raises();
            QTest::qWait(1000);
            if (keeper->raises() == raises)
                return true;
        }
        return false;
    };

    OtherProgram video;
    video.open(QGuiApplication::primaryScreen()->geometry(), true,
               {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == video.w; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return keeper->refusals() >= 1 && stackPlace(c, video.w) > stackPlace(c, strip()); }, 5000));
    EXPECT_TRUE(settles()) << "asks again and again";
    EXPECT_GT(stackPlace(c, video.w), stackPlace(c, strip()));

    // Another program's keep-above window comes over the strip, under the
    // fullscreen one: the strip wins against that one, and waits again.
    OtherProgram other;
    const int raises = keeper->raises();
    other.open(program->status().geometry().adjusted(-40, 2, 40, 60), false);
    ASSERT_TRUE(spinUntil(
        [&] { return keeper->raises() > raises && stackPlace(c, strip()) > stackPlace(c, other.w); }, 5000));
    EXPECT_TRUE(settles()) << "asks again and again";
    EXPECT_GT(stackPlace(c, video.w), stackPlace(c, strip()));

    // The window leaves fullscreen and stays keep-above: now the strip can win.
    video.setState(false, "_NET_WM_STATE_FULLSCREEN");
    EXPECT_TRUE(spinUntil([&] { return stackPlace(c, strip()) > stackPlace(c, video.w); }, 5000));
    EXPECT_GT(stackPlace(c, strip()), stackPlace(c, other.w));
}

// The main window in the frame the manager gives it: centred frame and all,
// a close box but no way to maximise or resize it, and no taskbar entry.
TEST_F(StatusX11, MainWindowFrameIsCentredAndFixed)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    auto frameGeometry = [&] {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, topLevel(c, mainWindow())), nullptr);
        const QRect r = g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)
                          : QRect();
        std::free(g);
        return r;
    };
    // Centred in twips, so a pixel off the exact middle at most.
    auto centred = [&](const QRect& r) {
        return r.height() > f->height() && std::abs(r.x() - (screen.width() - r.width()) / 2) <= 1
            && std::abs(r.y() - (screen.height() - r.height()) / 2) <= 1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return centred(frameGeometry()); }, 5000))
        << "frame at " << frameGeometry().x() << "," << frameGeometry().y() << " size " << frameGeometry().width()
        << "x" << frameGeometry().height() << " on " << screen.width() << "x" << screen.height();

    QList<uint32_t> allowed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            allowed = property32(c, mainWindow(), "_NET_WM_ALLOWED_ACTIONS");
            return allowed.contains(x11Atom(c, "_NET_WM_ACTION_CLOSE"));
        },
        5000));
    EXPECT_TRUE(allowed.contains(x11Atom(c, "_NET_WM_ACTION_MOVE")));
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(allowed.contains(x11Atom(c, action))) << action;

    const QList<uint32_t> state = property32(c, mainWindow(), "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(state.contains(x11Atom(c, s))) << s;
}

// Hidden from the strip and shown again without being brought to the front,
// the main window goes back under the window that was above it.
TEST_F(StatusX11, MainWindowComesBackUnderTheWindowThatWasAboveIt)
{
    f->showMain(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == mainWindow(); }, 5000));
    const QRect area = f->frameGeometry().adjusted(-20, -20, 20, 20);
    OtherProgram lower;
    OtherProgram upper;
    for (OtherProgram* p : {&lower, &upper}) {
        p->open(area, true, {});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return property32(c, x11Root(c), "_NET_CLIENT_LIST").contains(p->w); }, 5000));
        p->activate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == p->w; }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return stackPlace(c, mainWindow()) < stackPlace(c, lower.w)
                && stackPlace(c, lower.w) < stackPlace(c, upper.w);
        },
        5000));
    EXPECT_EQ(windowAbove(f), lower.w);

    f->hideMain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackPlace(c, mainWindow()) < 0; }, 5000));
    f->showMain(false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int main = stackPlace(c, mainWindow());
            return main >= 0 && main < stackPlace(c, lower.w) && stackPlace(c, lower.w) < stackPlace(c, upper.w)
                && windowAbove(f) == lower.w;
        },
        5000))
        << "main window at " << stackPlace(c, mainWindow()) << ", lower at " << stackPlace(c, lower.w)
        << ", upper at " << stackPlace(c, upper.w);
    EXPECT_EQ(inputFocus(c), upper.w);
}
// Connect hides while a connection runs and the focus goes down the buttons
// to Options; when Connect is back it takes the focus back, so Enter dials
// again. Whatever button has the focus is drawn as the default.
TEST_F(StatusX11, EnterAfterAConnectionDialsAgain)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    auto dials = [&] { return int(t->dialer.calls.count(QStringLiteral("call 11"))); };
    auto mainFocused = [&] {
        return QTest::qWaitFor([&] { return inputFocus(c) == mainWindow() && f->isActiveWindow(); }, 5000);
    };
    // Gone from the screen, and the focus gone with it, before the user
    // brings it back: Qt takes a focus that comes back within moments as
    // never lost.
    auto gone = [&] {
        return QTest::qWaitFor(
            [&] { return stackPlace(c, mainWindow()) < 0 && QGuiApplication::focusWindow() != f->windowHandle(); }, 5000);
    };
    const struct {
        const char* how;
        bool fromMenu; // else the Disconnect button is clicked
    } cases[] = {{"the Disconnect button", false}, {"Disconnect in the strip's menu", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.how);
        f->showMain(true);
        ASSERT_TRUE(mainFocused());
        const int before = dials();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dials() == before + 1 && f->connected() && !f->isVisible(); }, 5000));
        ASSERT_TRUE(gone());

        if (k.fromMenu) {
            program->menus().run(program->menus().mnuDisc);
            ASSERT_FALSE(f->connected());
            f->showMain(true);
            ASSERT_TRUE(mainFocused());
        } else {
            f->showMain(true);
            ASSERT_TRUE(mainFocused());
            const QPoint at = f->bttnDisc->mapToGlobal(f->bttnDisc->rect().center());
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f->connected(); }, 5000));
        }
        EXPECT_EQ(QApplication::focusWidget(), f->Command2);
        EXPECT_TRUE(f->Command2->isDefault());
        EXPECT_FALSE(f->Command3->isDefault());

        // Tab to Cancel: it is drawn as the default, Connect no longer.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f->Command1; }, 5000));
        EXPECT_TRUE(f->Command1->isDefault());
        EXPECT_FALSE(f->Command2->isDefault());
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f->Command2; }, 5000));
        EXPECT_TRUE(f->Command2->isDefault());
        EXPECT_FALSE(f->Command1->isDefault());

        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dials() == before + 2 && f->connected(); }, 5000))
            << "Enter pressed " << (f->focusWidget() ? f->focusWidget()->objectName().toStdString() : "nothing");
        EXPECT_EQ(options()->isVisible(), false);
        ASSERT_TRUE(gone());
        f->disconect();
    }
}

// A dial that fails leaves no connection to count: the main window comes back
// in front, with the focus, to mend the settings or dial again.
TEST_F(StatusX11, FailedDialBringsTheMainWindowBackInFront)
{
    f->showMain(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == mainWindow(); }, 5000));
    f->Command2->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stackPlace(c, mainWindow()) < 0 && QGuiApplication::focusWindow() != f->windowHandle(); }, 5000));
    t->dialer.play(LinkStatus{LinkState::Dialling, QStringLiteral("MyConnection"), {}, {}, {}, -1});
    t->dialer.play(LinkStatus{LinkState::Failed, QStringLiteral("MyConnection"), QStringLiteral("the modem hung up"), {}, {}, 16});
    EXPECT_FALSE(f->connected());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return stackPlace(c, mainWindow()) >= 0 && inputFocus(c) == mainWindow() && f->isActiveWindow(); }, 5000))
        << "main window at " << stackPlace(c, mainWindow());
    EXPECT_GE(stackPlace(c, strip()), 0) << "the strip stays";
    EXPECT_EQ(QApplication::focusWidget(), f->Command2);
}

// The strip never takes the focus, so it is never the active window; its
// time label's tip, with every line of it, shows on hover all the same.
TEST_F(StatusX11, StripTooltipShowsOnHoverWhateverWindowIsActive)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    frmStatus& s = program->status();
    s.setTipLine(frmStatus::TipLine::Link, QStringLiteral("Line down at 10:01:00: the modem hung up"));
    s.setTipLine(frmStatus::TipLine::Data, QStringLiteral("Data: 2 MB this connection"));
    const QString tip = s.Label1->toolTip();
    ASSERT_EQ(tip.count(u'\n'), 2);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto tipWindow = []() -> QLabel* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                return qobject_cast<QLabel*>(w);
        return nullptr;
    };

    const struct {
        const char* active;
        bool otherProgram; // else korrin's main window
    } cases[] = {{"another program's window", true}, {"the main window", false}};
    OtherProgram other;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.active);
        ASSERT_TRUE(movePointer(screen.bottomLeft() + QPoint(5, -5)));
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tipWindow(); }, 5000));
        if (k.otherProgram) {
            other.open(QRect(screen.center(), QSize(200, 150)), true, {});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return property32(c, x11Root(c), "_NET_CLIENT_LIST").contains(other.w); }, 5000));
            other.activate();
            // Qt hears of the focus leaving it a moment later; the change of
            // the active window then would call off a tooltip on its way.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return inputFocus(c) == other.w && QApplication::activeWindow() == nullptr; }, 5000));
        } else {
            f->showMain(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus(c) == mainWindow() && f->isActiveWindow(); }, 5000));
        }
        EXPECT_NE(inputFocus(c), strip());

        const QPoint label = s.Label1->mapToGlobal(s.Label1->rect().center());
        // Into the label and on across it, as a hand moves.
        for (int step = -2; step <= 2; ++step) {
            ASSERT_TRUE(movePointer(label + QPoint(step, 0)));
            QTest::qWait(50);
        }
        QLabel* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = tipWindow()) != nullptr; }, 5000))
            << "no tooltip with the pointer at " << QCursor::pos().x() << "," << QCursor::pos().y();
        EXPECT_EQ(shown->text(), tip);
        // On screen whole and uncovered, tall enough for its three lines: what
        // the screen shows there is the tip as it draws itself.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QRect r = shown->geometry();
                const QImage onScreen = s.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
                return onScreen.convertToFormat(QImage::Format_RGB32)
                    == shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            },
            5000))
            << "the tip is not on the screen as drawn";
        EXPECT_TRUE(screen.contains(shown->geometry()));
        EXPECT_GE(shown->contentsRect().height(), 3 * shown->fontMetrics().lineSpacing());
        other.close();
    }
}
#else
TEST(StatusX11, SkippedWithoutXcbHeaders)
{
    GTEST_SKIP() << "built without xcb";
}
#endif
