// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The notice's stand-in box when no notification service is there: its
// buttons answer, and the ways of putting it away answer nothing.
#include "platform/desktopnotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace korrin;

namespace {

// The member initializers save both variables before the constructor body unsets them; this order
// matters. The destructor sets each variable back, or unsets it again when the saved value is
// null.
struct NoBus {
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    NoBus()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~NoBus()
    {
        address.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

// Returns the first visible top-level widget named linkNotice, or null if there is none or it is
// not a QMessageBox. A box that was closed but not yet deleted is still top-level, so visibility
// is checked.
QMessageBox* noticeBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"linkNotice" && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

// Matches buttons by their shown label and skips hidden ones. Returns null when no visible button
// has that label.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text && b->isVisible())
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Each action is a key and label pair: the label must appear as button text, and the key is what
// the callback gets.
const Notice kDown{QStringLiteral("The line is down"), QStringLiteral("The line went down at 10:00:00: the modem hung up."),
                   {{QStringLiteral("redial"), QStringLiteral("Redial")},
                    {QStringLiteral("disconnect"), QStringLiteral("Disconnect")}}};

} // namespace

TEST(NoticeBox, ButtonsAnswerAndPuttingAwayAnswersNothing)
{
    NoBus noBus;
    enum class Way { Redial, Disconnect, Escape, CloseBox };
    const struct {
        Way way;
        std::optional<QString> answer;
    } cases[] = {
        {Way::Redial, QStringLiteral("redial")},
        {Way::Disconnect, QStringLiteral("disconnect")},
        {Way::Escape, std::nullopt},
        {Way::CloseBox, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.way));
        // A fresh notifier for each case keeps an answer or an open box from carrying over.
        DesktopNotifier notifier;
        std::optional<QString> answered;
        int calls = 0;
        // calls must be exactly one after a button press, and zero when the box is put away.
        notifier.notify(kDown, [&](const QString& key) {
            answered = key;
            ++calls;
        });
        // The box is looked for right after notify, without processing events, so it must already
        // be visible.
        QMessageBox* box = noticeBox();
        ASSERT_NE(box, nullptr);
        // The words and the two answers only; nothing else to press.
        EXPECT_EQ(box->windowTitle(), kDown.summary);
        EXPECT_EQ(box->text(), kDown.body);
        ASSERT_NE(buttonNamed(box, QStringLiteral("Redial")), nullptr);
        ASSERT_NE(buttonNamed(box, QStringLiteral("Disconnect")), nullptr);
        int shown = 0;
        for (QAbstractButton* b : box->buttons())
            shown += b->isVisible();
        // Exactly two visible buttons: no standard OK or Close button was added beside the two
        // actions.
        EXPECT_EQ(shown, 2);

        // A QPointer goes null when the box is deleted, so it shows whether the box went away.
        QPointer<QMessageBox> alive(box);
        switch (c.way) {
        case Way::Redial:
            QTest::mouseClick(buttonNamed(box, QStringLiteral("Redial")), Qt::LeftButton);
            break;
        case Way::Disconnect:
            QTest::mouseClick(buttonNamed(box, QStringLiteral("Disconnect")), Qt::LeftButton);
            break;
        case Way::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Way::CloseBox:
            box->close(); // what the window manager's close box asks for
            break;
        }
        QApplication::processEvents();
        // processEvents does not run deferred deletions, so they are sent by hand before checking
        // the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << "the box stayed open";
        EXPECT_EQ(answered, c.answer);
        EXPECT_EQ(calls, c.answer ? 1 : 0);
    }
}

// With no actions, Escape still puts the box away and the callback is never called.
TEST(NoticeBox, ANoticeWithoutAnswersClosesWithOk)
{
    NoBus noBus;
    DesktopNotifier notifier;
    int calls = 0;
    notifier.notify(Notice{QStringLiteral("Dialling failed"), QStringLiteral("Could not dial: busy."), {}},
                    [&](const QString&) { ++calls; });
    QMessageBox* box = noticeBox();
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> alive(box);
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(calls, 0);
}
