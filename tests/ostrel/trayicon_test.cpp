// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// ostrel::TrayIcon, the Qt class on the control: what it asks of the
// notification area, what it reports as signals, and that it keeps the
// control's own rules. The recorder shell stands in for the notification area.
#include "TrayIcon.h"
#include "shell/recordershell.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>

namespace {

using win::NIF_ICON;
using win::NIF_MESSAGE;
using win::NIF_TIP;
using win::NIM_ADD;
using win::NIM_DELETE;
using win::NIM_MODIFY;

QPixmap solid(QColor color, int size)
{
    QPixmap p(size, size);
    p.fill(color);
    return p;
}

class TrayIconTest : public ::testing::Test {
protected:
    // Installs the recorder as the notification shell for the whole test and restores the previous
    // one afterwards, so every TrayIcon created in a test talks to shell.
    void SetUp() override { previous_ = win::SetNotifyShell(&shell); }
    void TearDown() override { win::SetNotifyShell(previous_); }

    win::HWND shownWindow() const
    {
        // Icons are keyed by a pair of window and id. This returns the window of the first
        // recorded icon, or 0 when nothing is shown.
        return shell.icons().empty() ? 0 : shell.icons().begin()->first.first;
    }

    win::RecorderShell shell;

private:
    win::NotifyShell* previous_ = nullptr;
};

TEST_F(TrayIconTest, StartsAsANewControlOutOfTheTray)
{
    ostrel::TrayIcon tray;
    ASSERT_TRUE(tray.isValid());
    EXPECT_FALSE(tray.inTray());
    EXPECT_EQ(tray.tip(), ostrel::TrayIcon::defaultTip());
    EXPECT_EQ(tray.tip(), "Ostrel tray icon");
    EXPECT_FALSE(tray.icon().isNull());  // the control's own icon
    EXPECT_TRUE(shell.calls().empty());
}

TEST_F(TrayIconTest, PropertiesReachTheNotificationAreaAndAreAnnounced)
{
    ostrel::TrayIcon tray;
    QSignalSpy inTray(&tray, &ostrel::TrayIcon::inTrayChanged);
    QSignalSpy tip(&tray, &ostrel::TrayIcon::tipChanged);
    QSignalSpy icon(&tray, &ostrel::TrayIcon::iconChanged);

    tray.setTip("Connected");
    // While the icon is hidden, setTip only stores the text.
    EXPECT_TRUE(shell.calls().empty());  // hidden: stored only
    // Showing sends a single NIM_ADD that carries message, icon and tip together, using the tip
    // stored while hidden.
    tray.setInTray(true);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_ADD);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(shell.calls()[0].tip(), "Connected");
    EXPECT_TRUE(tray.inTray());

    // Setting the same visibility sends no call and raises no signal, so inTrayChanged has still
    // fired only once.
    tray.setInTray(true);  // the same value: nothing at all
    EXPECT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(inTray.count(), 1);

    shell.clear();
    // tipChanged fires twice in all: once for the first setTip and once for this repeat of the
    // same text.
    tray.setTip("Connected");  // the same text is announced again, as the control does
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_MODIFY);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_TIP);
    EXPECT_EQ(tip.count(), 2);

    shell.clear();
    QIcon red;
    red.addPixmap(solid(Qt::red, 16));
    red.addPixmap(solid(Qt::red, 32));
    tray.setIcon(red);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_MODIFY);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_ICON);
    // The icon handle held for the shown icon is the one sent in the modify call.
    EXPECT_EQ(shell.icons().begin()->second.hIcon, shell.calls()[0].data.hIcon);
    EXPECT_EQ(icon.count(), 1);
    // The control holds both sizes, colours whole.
    const QIcon back = tray.icon();
    // Both pixmap sizes survive the round trip, and the centre pixel of each is pure red.
    EXPECT_EQ(back.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    for (int size : {16, 32})
        EXPECT_EQ(back.pixmap(size).toImage().pixel(size / 2, size / 2), qRgb(255, 0, 0)) << size;

    shell.clear();
    // A null icon sends no call and raises no signal, and the previous icon is kept.
    tray.setIcon(QIcon());  // not an icon: refused without a word
    EXPECT_TRUE(shell.calls().empty());
    EXPECT_EQ(icon.count(), 1);
    EXPECT_FALSE(tray.icon().isNull());

    // Hiding sends NIM_DELETE and raises the second inTrayChanged.
    tray.setInTray(false);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_DELETE);
    EXPECT_FALSE(tray.inTray());
    EXPECT_EQ(inTray.count(), 2);
}

TEST_F(TrayIconTest, MouseActionsOnTheIconBecomeSignals)
{
    ostrel::TrayIcon tray;
    tray.setInTray(true);
    const win::HWND hwnd = shownWindow();
    ASSERT_NE(hwnd, 0u);
    QStringList got;
    QObject::connect(&tray, &ostrel::TrayIcon::mouseMove, [&](int id) { got << QString("move %1").arg(id); });
    QObject::connect(&tray, &ostrel::TrayIcon::mouseDown,
                     [&](Qt::MouseButton b, int id) { got << QString("down %1 %2").arg(int(b)).arg(id); });
    QObject::connect(&tray, &ostrel::TrayIcon::mouseUp,
                     [&](Qt::MouseButton b, int id) { got << QString("up %1 %2").arg(int(b)).arg(id); });
    QObject::connect(&tray, &ostrel::TrayIcon::mouseDblClick,
                     [&](Qt::MouseButton b, int id) { got << QString("dblclick %1 %2").arg(int(b)).arg(id); });
    // Each message number is paired with the signals it must raise. The button is shown as
    // int(Qt::MouseButton), and the trailing 0 is the id passed to shell.mouse. The last two
    // numbers raise nothing.
    const std::pair<win::UINT, QStringList> cases[] = {
        {512, {"move 0"}},
        {513, {QString("down %1 0").arg(int(Qt::LeftButton))}},
        {514, {QString("up %1 0").arg(int(Qt::LeftButton))}},
        {515, {QString("dblclick %1 0").arg(int(Qt::LeftButton))}},
        {516, {QString("down %1 0").arg(int(Qt::RightButton))}},
        {517, {QString("up %1 0").arg(int(Qt::RightButton))}},
        {518, {QString("dblclick %1 0").arg(int(Qt::RightButton))}},
        {519, {}},  // the middle button raises nothing
        {521, {}},
    };
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message);
        got.clear();
        // Each message is delivered to the shown window with id 0 and must be accepted.
        ASSERT_TRUE(shell.mouse(hwnd, 0, message));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(TrayIconTest, AHandlerMayTakeTheIconOutDuringTheEvent)
{
    ostrel::TrayIcon tray;
    tray.setInTray(true);
    const win::HWND hwnd = shownWindow();
    // Hides the icon from inside the mouseUp handler. The table above has 517 raising a
    // right-button mouseUp.
    QObject::connect(&tray, &ostrel::TrayIcon::mouseUp, &tray, [&] { tray.setInTray(false); });
    ASSERT_TRUE(shell.mouse(hwnd, 0, 517));
    EXPECT_FALSE(tray.inTray());
    EXPECT_TRUE(shell.icons().empty());
    // Shown again, the window is hooked again and reports again.
    tray.setInTray(true);
    QSignalSpy down(&tray, &ostrel::TrayIcon::mouseDown);
    // shownWindow is asked again after showing anew, because the window used the first time need
    // not be the same one.
    ASSERT_TRUE(shell.mouse(shownWindow(), 0, 513));
    EXPECT_EQ(down.count(), 1);
}

TEST_F(TrayIconTest, DestroyingItTakesTheIconAwaySilently)
{
    int announced = 0;
    {
        ostrel::TrayIcon tray;
        tray.setInTray(true);
        // Connected after showing and the shell cleared after that, so only what destruction does
        // is counted: one NIM_DELETE and no signal at all.
        QObject::connect(&tray, &ostrel::TrayIcon::inTrayChanged, [&] { ++announced; });
        shell.clear();
    }
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_DELETE);
    EXPECT_TRUE(shell.icons().empty());
    EXPECT_EQ(announced, 0);
}

TEST_F(TrayIconTest, TwoIconsAreIndependent)
{
    ostrel::TrayIcon a, b;
    a.setTip("a");
    b.setTip("b");
    a.setInTray(true);
    b.setInTray(true);
    ASSERT_EQ(shell.icons().size(), 2u);
    QSignalSpy aUp(&a, &ostrel::TrayIcon::mouseUp), bUp(&b, &ostrel::TrayIcon::mouseUp);
    // The two icons are told apart by their tips. Only b's window and id receive the message, so
    // only b raises mouseUp.
    for (const auto& [key, icon] : shell.icons()) {
        if (icon.tip == "b") {
            ASSERT_TRUE(shell.mouse(key.first, key.second, 514));
        }
    }
    EXPECT_EQ(aUp.count(), 0);
    EXPECT_EQ(bUp.count(), 1);
}

} // namespace
