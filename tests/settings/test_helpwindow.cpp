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
