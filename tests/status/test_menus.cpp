// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "../app/fixture.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include "log/connlog.h"
#include "recordingops.h"
#include "status/frmmenus.h"
#include "status/glyphs.h"

using namespace korrin;
using korrin::test::ProgramFixture;
using korrin::test::RecordingOps;
using korrin::test::TestPlatform;

namespace {

// Tests the popup menu built by frmMenus, first on its own with RecordingOps standing in for the
// main window, then on the whole program through ProgramFixture. The standalone tests check the
// menu's thirteen items in order, the three glyph pictures drawn in two colours, which items carry
// them, and that run() turns each chosen action into the expected MainWindowOps call, or into none
// for Cancel and for a menu closed with nothing chosen. The program test runs every item once
// without a connection and once with one, snapshots the program's state first, and checks each
// item's effect against that snapshot. iconImage renders an action's icon at the glyph size in
// RGB32, so it compares pixel for pixel with the stored glyphs.
QImage iconImage(const QAction* a)
{
    return a->icon().pixmap(QSize(kGlyphWidth, kGlyphHeight)).toImage().convertToFormat(QImage::Format_RGB32);
}

// Each test gets its own platform, recorder and menus; item looks an action up by object name
// inside mnuPopup.
struct Menus : ::testing::Test {
    TestPlatform t;
    RecordingOps ops;
    frmMenus menus{t.platform, ops};
    QAction* item(const char* name) { return korrin::test::find<QAction>(menus.mnuPopup, name); }
};

} // namespace

TEST_F(Menus, ItemsInOrderWithCaptionsAndSeparators)
{
    const struct {
        const char* name;
        const char* caption; // nullptr: a separator
    } expected[] = {
        {"mnuCancel", "Cancel"}, {"mnuSep1", nullptr},  {"mnuMax", "Maximize"},   {"mnuMin", "Minimize"},
        {"mnuSep4", nullptr},    {"mnuExtend", "Extend Time"}, {"mnuSep2", nullptr}, {"mnuCon", "Connect"},
        {"mnuDisc", "Disconnect"}, {"mnuSep3", nullptr}, {"mnuExit", "Exit"},
        {"mnuSep5", nullptr},      {"mnuHistory", "History..."},
    };
    EXPECT_EQ(menus.mnuPopup->title(), QStringLiteral("Popup"));
    EXPECT_FALSE(menus.isVisible());
    const QList<QAction*> items = menus.mnuPopup->actions();
    // The count is asserted before the loop because the loop indexes items and expected by the
    // same i.
    ASSERT_EQ(items.size(), 13);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(e.name));
        EXPECT_EQ(items[i]->isSeparator(), e.caption == nullptr);
        if (e.caption) {
            EXPECT_EQ(items[i]->text(), QString::fromLatin1(e.caption));
        }
        EXPECT_TRUE(items[i]->isEnabled());
        EXPECT_TRUE(items[i]->isVisible());
        EXPECT_FALSE(items[i]->isCheckable());
    }
    // The members are the very actions at those positions, which the picture test relies on by
    // index.
    EXPECT_EQ(items[2], menus.mnuMax);
    EXPECT_EQ(items[10], menus.mnuExit);
}

TEST_F(Menus, GlyphsAreBlackOnLightGrey)
{
    const QImage glyphs[] = {menus.icoMax.toImage(), menus.icoMin.toImage(), menus.icoClose.toImage()};
    for (const QImage& g : glyphs) {
        EXPECT_EQ(g.size(), QSize(12, 10));
        int black = 0, grey = 0;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) {
                // The mask drops the alpha byte, so only the colour counts; 0xbfbfbf is the light
                // grey.
                const QRgb c = g.pixel(x, y) & 0xffffff;
                black += c == 0x000000;
                grey += c == 0xbfbfbf;
            }
        EXPECT_GT(black, 0);
        EXPECT_GT(grey, black);
        // A 12 by 10 glyph has 120 pixels: black plus grey reaching 120 leaves room for no third
        // colour, and grey outnumbering black makes grey the background.
        EXPECT_EQ(black + grey, 12 * 10) << "only the two colours";
    }
    EXPECT_NE(glyphs[0], glyphs[1]);
    EXPECT_NE(glyphs[1], glyphs[2]);
    EXPECT_NE(glyphs[0], glyphs[2]);
}

TEST_F(Menus, PicturesStandOnMaximizeMinimizeAndExitOnly)
{
    // The pictures are checked after this second call, so it must not add icons twice or move
    // them.
    menus.makemenus(); // a second run changes nothing
    const QList<QAction*> items = menus.mnuPopup->actions();
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->objectName().toStdString());
        // Positions 2, 3 and 10 are Maximize, Minimize and Exit in the order the first test fixes;
        // every other item must carry no icon.
        const QPixmap* want = i == 2 ? &menus.icoMax : i == 3 ? &menus.icoMin : i == 10 ? &menus.icoClose : nullptr;
        if (!want) {
            EXPECT_TRUE(items[i]->icon().isNull());
            continue;
        }
        ASSERT_FALSE(items[i]->icon().isNull());
        EXPECT_EQ(iconImage(items[i]), want->toImage().convertToFormat(QImage::Format_RGB32));
    }
    // Maximize shows the Restore glyph and Minimize the Minimise glyph.
    EXPECT_EQ(iconImage(item("mnuMax")), glyph(Glyph::Restore).toImage());
    EXPECT_EQ(iconImage(item("mnuMin")), glyph(Glyph::Minimise).toImage());
    EXPECT_EQ(iconImage(item("mnuExit")), glyph(Glyph::Close).toImage());
}

TEST_F(Menus, EachItemRunsItsStep)
{
    const struct {
        const char* item; // nullptr: the menu closed with nothing chosen
        const char* step; // "" for none
    } cases[] = {
        {"mnuCancel", ""},         {"mnuMax", "showMain front"}, {"mnuMin", "hideMain"},
        {"mnuExtend", "extendtime"}, {"mnuCon", "startconnect"},  {"mnuDisc", "disconect"},
        {"mnuExit", "endProgram"}, {"mnuHistory", "showHistory"}, {nullptr, ""},
    };
    for (const auto& c : cases) {
        ops.calls.clear();
        // A null action is the menu closed with nothing chosen, as in the last case.
        menus.run(c.item ? item(c.item) : nullptr);
        // An empty step means no call at all, so the expected list stays empty.
        const QStringList want = *c.step ? QStringList{QString::fromLatin1(c.step)} : QStringList{};
        EXPECT_EQ(ops.calls, want) << (c.item ? c.item : "nothing");
    }
}

namespace {
struct MenuOnProgram : ProgramFixture {
    // Both counts read the dialer's recorded calls, and the checks compare them before and after
    // an item runs.
    int hangUps() const { return t->dialer.calls.count(QStringLiteral("call 9")); }
    int dials() const { return t->dialer.calls.count(QStringLiteral("call 11")); }
};
} // namespace

// Each item on the whole program, with a connection up and without.
TEST_F(MenuOnProgram, ItemsActOnTheProgramConnectedAndNot)
{
    // The state just before the item runs; each check compares against it, so the same check holds
    // connected or not.
    struct Before {
        bool visible;
        bool connected;
        int slider;
        int dials;
        int hangUps;
        QString total;
        qsizetype logRecords;
    };
    using Check = std::function<void(MenuOnProgram&, const Before&)>;
    const struct {
        const char* item;
        Check check;
    } cases[] = {
        {"mnuCancel",
         [](MenuOnProgram& m, const Before& b) {
             EXPECT_EQ(m.f->isVisible(), b.visible);
             EXPECT_EQ(m.f->connected(), b.connected);
             EXPECT_EQ(m.dials(), b.dials);
             EXPECT_EQ(m.hangUps(), b.hangUps);
             EXPECT_EQ(m.f->sldTime->value(), b.slider);
         }},
        {"mnuMax", [](MenuOnProgram& m, const Before& b) {
             EXPECT_TRUE(m.f->isVisible());
             EXPECT_EQ(m.f->connected(), b.connected);
         }},
        {"mnuMin", [](MenuOnProgram& m, const Before& b) {
             EXPECT_FALSE(m.f->isVisible());
             EXPECT_EQ(m.f->connected(), b.connected);
         }},
        {"mnuExtend", [](MenuOnProgram& m, const Before& b) {
             EXPECT_EQ(m.f->sldTime->value(), b.slider + 1);
             EXPECT_EQ(m.f->connected(), b.connected);
         }},
        {"mnuCon", [](MenuOnProgram& m, const Before& b) {
             EXPECT_TRUE(m.f->connected());
             EXPECT_EQ(m.dials(), b.dials + 1);
             EXPECT_FALSE(m.f->isVisible());
         }},
        {"mnuDisc", [](MenuOnProgram& m, const Before& b) {
             // The whole disconnect step, connection or not: booked, hung up, logged.
             EXPECT_FALSE(m.f->connected());
             EXPECT_EQ(m.hangUps(), b.hangUps + 1);
             // The total grows by the units on the slider: a total of " 5" with the slider at 3
             // must read " 8".
             EXPECT_EQ(m.total(), QStringLiteral(" %1").arg(leadingNumber(b.total) + b.slider));
             EXPECT_EQ(m.t->get(QStringLiteral("Connection"), QStringLiteral("dat")), m.t->clock.dateText());
             const QList<LogRecord> log = m.program->log.readlog();
             ASSERT_EQ(log.size(), b.logRecords + 1);
             // The record read first is the one this disconnection added, and its units are the
             // slider's value.
             EXPECT_EQ(log.first().units, QStringLiteral(" %1").arg(b.slider));
         }},
        {"mnuHistory", [](MenuOnProgram& m, const Before& b) {
             // This program has no history: a box says so, the connection goes on.
             ASSERT_EQ(m.t->ui.boxes.size(), 1);
             EXPECT_EQ(m.t->ui.boxes[0].text, QStringLiteral("The connection history is not available."));
             EXPECT_EQ(m.f->connected(), b.connected);
             EXPECT_EQ(m.hangUps(), b.hangUps);
         }},
        {"mnuExit", [](MenuOnProgram& m, const Before& b) {
             EXPECT_EQ(m.t->ui.ended, 1);
             EXPECT_EQ(m.hangUps(), b.hangUps);
             EXPECT_EQ(m.total(), b.total);
             EXPECT_EQ(m.program->log.readlog().size(), b.logRecords);
         }},
    };
    // Every item runs twice, the second time after startconnect and ten ticks, so a connection is
    // up.
    for (const bool connected : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.item) + (connected ? " connected" : " not connected"));
            // A fresh program for each case keeps one item's effects, such as an exit or a
            // hang-up, from reaching the next.
            fresh();
            start();
            // With the slider at 3, Extend must leave 4 and Disconnect must book 3 units.
            f->sldTime->setValue(3);
            if (connected) {
                f->startconnect();
                tick(10);
            }
            const Before b{f->isVisible(), f->connected(), f->sldTime->value(), dials(), hangUps(),
                           total(), program->log.readlog().size()};
            frmMenus& menus = program->menus();
            menus.run(test::find<QAction>(menus.mnuPopup, c.item));
            c.check(*this, b);
        }
    }
}
