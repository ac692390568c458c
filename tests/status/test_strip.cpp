// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "../app/fixture.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "platform/twips.h"
#include "recordingops.h"
#include "status/frmmenus.h"
#include "status/glyphs.h"

using namespace korrin;
using korrin::test::ProgramFixture;
using korrin::test::RecordingOps;
using korrin::test::TestPlatform;

namespace {

struct Strip : ::testing::Test {
    TestPlatform t;
    RecordingOps ops;
    frmMenus menus{t.platform, ops};
    std::unique_ptr<frmStatus> s;

    void make() { s = std::make_unique<frmStatus>(t.platform, ops, menus); }
    void SetUp() override { make(); }

    static void click(QWidget* w, QPoint at = QPoint(5, 5)) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }
    // What the window system sends for a double click: press, release, then
    // a double-click event in place of the second press, and its release.
    static void doubleClick(QWidget* w, QPoint at = QPoint(5, 5))
    {
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &dbl);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(Strip, PlacedAtTheTopRightAndCutToTheStrip)
{
    const struct {
        QSize screenTw;
        int left; // pixels
    } cases[] = {
        {{9600, 7200}, 452},   // 9600 - (1815 + 1000) = 6785 twips
        {{15360, 11520}, 836}, // 12545 twips
    };
    for (const auto& c : cases) {
        t.ui.screen = c.screenTw;
        make();
        EXPECT_EQ(s->pos(), QPoint(c.left, -2)) << c.left; // 30 twips above the screen
        EXPECT_EQ(s->size(), QSize(121, 20));
    }
    EXPECT_EQ(px(9600 - (1815 + 1000)), 452);

    // The primary screen right of and below another one: placed on it, not
    // from the desktop's origin.
    t.ui.screen = {9600, 7200};
    t.ui.origin = {twips(1280), twips(300)};
    make();
    EXPECT_EQ(s->pos(), QPoint(1280 + 452, 300 - 2));
}

TEST_F(Strip, BorderlessOnTopAndNeverTakesTheFocus)
{
    const Qt::WindowFlags fl = s->windowFlags();
    EXPECT_TRUE(fl.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(fl.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(fl.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(s->windowType(), Qt::Tool);
    EXPECT_TRUE(s->testAttribute(Qt::WA_ShowWithoutActivating));
    // The re-assertion is driven by restacking, not by a fast clock.
    EXPECT_FALSE(s->Timer1->isActive());
}

TEST_F(Strip, ControlsOfTheStrip)
{
    EXPECT_EQ(s->Label1->text(), QStringLiteral("00:00:00"));
    const struct {
        QWidget* w;
        const char* tip;
    } tips[] = {
        {s->Label1, "Time remaining before disconnection"},
        {s->Image1, "Veltamo"},
        {s->Image2, "Hide the main window"},
        {s->Image3, "Show the main window"},
    };
    for (const auto& c : tips)
        EXPECT_EQ(c.w->toolTip(), QString::fromLatin1(c.tip));

    const QImage icon(QStringLiteral(":/korrin/icon16.png"));
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(s->Image1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(s->Image2->pixmap().toImage(), glyph(Glyph::Minimise).toImage());
    EXPECT_EQ(s->Image3->pixmap().toImage(), glyph(Glyph::Restore).toImage());

    // The pictures and the label lie in the visible strip, the buttons below it.
    for (QWidget* w : {static_cast<QWidget*>(s->Label1), static_cast<QWidget*>(s->Image1),
                       static_cast<QWidget*>(s->Image2), static_cast<QWidget*>(s->Image3)})
        EXPECT_TRUE(s->rect().contains(w->geometry())) << w->objectName().toStdString();
    for (QWidget* w : {s->Command1, s->Command2, s->Command4})
        EXPECT_GE(w->y(), s->height()) << w->objectName().toStdString();
}

TEST_F(Strip, FrameLinesDrawARaisedEdge)
{
    const QImage img = s->grab().toImage();
    ASSERT_EQ(img.size(), QSize(121, 20));
    const QRgb text = s->palette().color(QPalette::WindowText).rgb();
    const QRgb back = s->palette().color(QPalette::Window).rgb();
    ASSERT_NE(text, back);
    const struct {
        int x, y;
        QRgb colour;
    } points[] = {
        {1, 5, qRgb(255, 255, 255)},  // left: white
        {119, 5, qRgb(128, 128, 128)}, // right: grey, then black
        {120, 5, text},
        {60, 18, qRgb(128, 128, 128)}, // bottom: grey, then black
        {60, 19, text},
        {0, 5, back},                  // the white line stands one pixel in
        {60, 0, back},                 // no line along the top
    };
    for (const auto& p : points)
        EXPECT_EQ(img.pixel(p.x, p.y) | 0xff000000, p.colour | 0xff000000) << p.x << "," << p.y;
}

TEST_F(Strip, ImagesHideAndShowTheMainWindow)
{
    click(s->Image2);
    click(s->Image3);
    EXPECT_EQ(ops.calls, (QStringList{QStringLiteral("hideMain"), QStringLiteral("showMain")}));
    // A press that leaves the picture before the release is no click.
    QTest::mousePress(s->Image2, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(s->Image2, Qt::LeftButton, {}, QPoint(40, 5));
    QTest::mouseClick(s->Image3, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(ops.calls.size(), 2);
}

TEST_F(Strip, ClickOnThePictureOpensTheMenuAndRunsTheChoice)
{
    t.ui.popupChoice = menus.mnuMin;
    click(s->Image1, QPoint(8, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.ui.popups == 1; }, 5000));
    EXPECT_TRUE(t.ui.popupRightAligned);
    EXPECT_EQ(t.ui.popupDefault, menus.mnuMax);
    EXPECT_EQ(t.ui.popupAt, s->Image1->mapToGlobal(QPoint(8, 8)));
    EXPECT_EQ(ops.calls, QStringList{QStringLiteral("hideMain")});

    // Closed with nothing chosen: nothing runs.
    t.ui.popupChoice = nullptr;
    click(s->Image1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.ui.popups == 2; }, 5000));
    EXPECT_EQ(ops.calls.size(), 1);
}

TEST_F(Strip, DoubleClickShowsTheMainWindowInFrontWithoutAMenu)
{
    t.ui.popupChoice = menus.mnuExit;
    doubleClick(s->Image1);
    EXPECT_EQ(ops.calls, QStringList{QStringLiteral("showMain front")});
    EXPECT_FALSE(s->tmrMenu->isActive()); // the first click's menu is called off
    EXPECT_EQ(t.ui.popups, 0);

    // On the other pictures the second press of a double click is no click.
    ops.calls.clear();
    doubleClick(s->Image2);
    EXPECT_EQ(ops.calls, QStringList{QStringLiteral("hideMain")});
}

TEST_F(Strip, ActivationPutsTheFocusOnTheInertButton)
{
    s->show();
    s->Command2->setFocus();
    ASSERT_EQ(s->focusWidget(), s->Command2);
    QApplication::setActiveWindow(s.get());
    ASSERT_TRUE(s->isActiveWindow());
    EXPECT_EQ(s->focusWidget(), s->Command1);
    EXPECT_EQ(QApplication::focusWidget(), s->Command1);
}

// The strip on the whole program.
namespace {
struct StripOnProgram : ProgramFixture {};
} // namespace

TEST_F(StripOnProgram, ImagesActOnTheMainWindowsVisibility)
{
    const struct {
        bool visible;
        const char* image;
        bool after;
    } cases[] = {
        {true, "Image2", false}, {false, "Image2", false}, {false, "Image3", true}, {true, "Image3", true},
    };
    start();
    frmStatus& s = program->status();
    for (const auto& c : cases) {
        f->setVisible(c.visible);
        QTest::mouseClick(test::find<QLabel>(&s, c.image), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(f->isVisible(), c.after) << c.image << " from " << c.visible;
    }
}

TEST_F(StripOnProgram, ShownAtStartUpAndKeepsTheLastTimeLeftAfterTheEnd)
{
    t->ui.screen = {9600, 7200};
    start();
    frmStatus& s = program->status();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.pos(), QPoint(452, -2));
    EXPECT_EQ(statusText(), QStringLiteral("00:00:00"));

    f->sldTime->setValue(1); // three minutes
    f->startconnect();
    tick(159);
    EXPECT_TRUE(f->connected());
    EXPECT_EQ(statusText(), QStringLiteral("00:00:21"));
    tick(); // 20 left: the automatic disconnection
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(statusText(), QStringLiteral("00:00:20"));
    t->clock.advance(600);
    EXPECT_EQ(statusText(), QStringLiteral("00:00:20"));

    // The next connection writes it at its first tick.
    f->startconnect();
    EXPECT_EQ(statusText(), QStringLiteral("00:00:20"));
    tick();
    EXPECT_EQ(statusText(), QStringLiteral("00:02:59"));
}

// The time's tip gains the line's state and the data counted, in that order,
// each left out while empty.
TEST_F(Strip, TimeTipLines)
{
    const QString base = QStringLiteral("Time remaining before disconnection");
    using L = frmStatus::TipLine;
    const struct {
        L which;
        const char* line;
        const char* tip; // after base
    } steps[] = {
        {L::Data, "Data: 1 MB this connection", "\nData: 1 MB this connection"},
        {L::Link, "Connected since 10:00:00", "\nConnected since 10:00:00\nData: 1 MB this connection"},
        {L::Data, "Data: 2 MB this connection", "\nConnected since 10:00:00\nData: 2 MB this connection"},
        {L::Data, "", "\nConnected since 10:00:00"},
        {L::Link, "", ""},
    };
    for (const auto& st : steps) {
        s->setTipLine(st.which, QString::fromLatin1(st.line));
        EXPECT_EQ(s->Label1->toolTip(), base + QString::fromLatin1(st.tip)) << st.line;
    }
}
