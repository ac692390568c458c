// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The help window korrin shows when no program opens the page: the page
// itself, read-only, its links followed inside it, Escape to close.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "platform/resources.h"
#include "settings/helpwindow.h"
#include "testsupport.h"

using namespace korrin;

namespace {

struct HelpWindowTest : ::testing::Test {
    QTemporaryDir dir;
    QString page = dir.filePath(QStringLiteral("windows.htm"));
    QString other = dir.filePath(QStringLiteral("other.htm"));

    void SetUp() override
    {
        QByteArray filler;
        for (int i = 0; i < 200; ++i)
            filler += "<p>Line " + QByteArray::number(i) + "</p>\n";
        writeFileBytes(page, "<html><body><h1>Veltamo Help</h1>"
                             "<p><a href=\"other.htm\">Other page</a></p>\n" + filler +
                             "<h2 id=\"history\">The history</h2><p>End.</p></body></html>");
        writeFileBytes(other, "<html><body><h1>Another page</h1>"
                              "<p><a href=\"windows.htm#history\">Back to the history</a></p></body></html>");
    }
};

TEST_F(HelpWindowTest, ShowsThePageReadOnly)
{
    HelpWindow w(page);
    EXPECT_EQ(w.txtHelp->source(), QUrl::fromLocalFile(page));
    EXPECT_TRUE(w.txtHelp->toPlainText().startsWith(QStringLiteral("Veltamo Help")));
    EXPECT_TRUE(w.txtHelp->isReadOnly());
    QTest::keyClicks(w.txtHelp, QStringLiteral("xyz"));
    EXPECT_TRUE(w.txtHelp->toPlainText().startsWith(QStringLiteral("Veltamo Help")));
}

// A link to another page and back to an anchor of the first, followed by the
// keyboard as a user would: Tab to the link, Enter.
TEST_F(HelpWindowTest, LinksAreFollowedInsideTheWindow)
{
    HelpWindow w(page);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.txtHelp->setFocus();
    auto follow = [&] {
        QTest::keyClick(w.txtHelp, Qt::Key_Tab);
        QTest::keyClick(w.txtHelp, Qt::Key_Return);
        korrin::test::processEvents();
    };
    follow();
    EXPECT_EQ(w.txtHelp->source(), QUrl::fromLocalFile(other));
    EXPECT_TRUE(w.txtHelp->toPlainText().startsWith(QStringLiteral("Another page")));
    follow();
    EXPECT_EQ(w.txtHelp->source().fileName(), QStringLiteral("windows.htm"));
    EXPECT_EQ(w.txtHelp->source().fragment(), QStringLiteral("history"));
    EXPECT_GT(w.txtHelp->verticalScrollBar()->value(), 0) << "scrolled to the anchor";
}

// The page korrin ships reads without scrolling sideways at the window's
// size and narrower: a long command in an example must wrap, not widen the
// page. The page is laid out a piece at a time, so each check waits until its
// height stops changing.
TEST(HelpWindowPage, TheShippedPageNeedsNoSidewaysScrolling)
{
    korrin::applyLook();
    HelpWindow w(QStringLiteral(KORRIN_HELP_PAGE));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int width : {w.width(), 560}) {
        SCOPED_TRACE(width);
        w.resize(width, w.height());
        int height = -1;
        for (int steady = 0, i = 0; steady < 5 && i < 200; ++i) {
            QTest::qWait(10);
            const int now = w.txtHelp->verticalScrollBar()->maximum();
            steady = now == height ? steady + 1 : 0;
            height = now;
        }
        ASSERT_GT(height, 0) << "the page did not load";
        EXPECT_EQ(w.txtHelp->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(HelpWindowTest, EscapeOrCloseEndsIt)
{
    for (const char* how : {"Escape", "Close"}) {
        SCOPED_TRACE(how);
        QPointer<HelpWindow> w = showHelpWindow(page, nullptr);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_FALSE(w->isModal());
        if (QByteArray(how) == "Escape")
            QTest::keyClick(w->txtHelp, Qt::Key_Escape);
        else
            w->cmdClose->click();
        EXPECT_TRUE(korrin::test::waitUntil([&] { return w.isNull(); })) << "closed and deleted";
    }
}

} // namespace
