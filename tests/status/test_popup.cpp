// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The popup menu as Qt shows it, in its own event loop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/uihost.h"
#include "recordingops.h"
#include "status/frmmenus.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::RecordingOps;
using korrin::test::TestPlatform;

namespace {

// Shows the real QMenu through QtUiHost::popup, which runs its own event loop, and checks where it
// opens, that the default item is drawn in bold, and which mouse button chooses an item. popup()
// schedules a zero-delay timer before entering that loop. When the timer fires, it waits up to
// five seconds for the menu to appear, runs the test's callback, and closes the menu if it is
// still open, so the call always returns. ink counts the pixels darker than grey 100 in one item's
// row, which lets bold and plain text be compared.
struct RealPopup : ::testing::Test {
    TestPlatform t;
    RecordingOps ops;
    frmMenus menus{t.platform, ops};
    QtUiHost ui;

    // Shows the menu at `at` and runs `inside` once it is on screen.
    QAction* popup(QPoint at, QAction* def, const std::function<void(QMenu*)>& inside)
    {
        QMenu* m = menus.mnuPopup;
        // ui.popup blocks until the menu closes, so the test's work must run from a timer fired
        // inside that loop.
        QTimer::singleShot(0, m, [m, inside] {
            (void)QTest::qWaitFor([m] { return m->isVisible(); }, 5000);
            inside(m);
            if (m->isVisible())
                m->close();
        });
        return ui.popup(m, at, true, def);
    }
    // Dark pixels in the item's row: bold text has more.
    static int ink(QMenu* m, QAction* a)
    {
        const QImage img = m->grab(m->actionGeometry(a)).toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    }
};

} // namespace

TEST_F(RealPopup, RightEdgeAtThePointerWithTheDefaultItemInBold)
{
    const QPoint at(600, 200);
    QRect shown;
    int boldInk = 0;
    popup(at, menus.mnuMax, [&](QMenu* m) {
        shown = m->geometry();
        boldInk = ink(m, menus.mnuMax);
        EXPECT_EQ(m->defaultAction(), menus.mnuMax);
    });
    // QRect::right is left plus width minus one, so right plus one at x 600 means the menu's right
    // edge meets the pointer.
    EXPECT_EQ(shown.right() + 1, at.x());
    EXPECT_EQ(shown.top(), at.y());

    int plainInk = 0;
    popup(at, nullptr, [&](QMenu* m) { plainInk = ink(m, menus.mnuMax); });
    // The same item rendered without a default serves as the plain baseline; bold must add more
    // than 10 dark pixels.
    EXPECT_GT(boldInk, plainInk + 10) << "the default item is drawn in bold";
}

TEST_F(RealPopup, ItemsAreChosenWithTheLeftButtonOnly)
{
    const struct {
        Qt::MouseButton button;
        bool chosen;
    } cases[] = {{Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
    for (const auto& c : cases) {
        bool openAfter = false;
        QAction* got = popup(QPoint(600, 200), menus.mnuMax, [&](QMenu* m) {
            const QPoint item = m->actionGeometry(menus.mnuMin).center();
            QTest::mouseMove(m, item);
            QTest::mouseClick(m, c.button, {}, item);
            openAfter = m->isVisible();
        });
        EXPECT_EQ(got, c.chosen ? menus.mnuMin : nullptr) << c.button;
        EXPECT_EQ(openAfter, !c.chosen) << c.button;
    }
    // Another button outside the menu still closes it.
    bool openAfter = true;
    popup(QPoint(600, 200), menus.mnuMax, [&](QMenu* m) {
        // The point (-20, -20) is relative to the menu, so it lies outside it.
        QTest::mouseClick(m, Qt::RightButton, {}, QPoint(-20, -20));
        openAfter = m->isVisible();
    });
    EXPECT_FALSE(openAfter);
}
