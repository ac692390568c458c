// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The program with Qt's own boxes and prompts, each running its own event
// loop, as they do for the user: what happens when the connection ends under
// one of them.
#include "fixture.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "fakes/memorystore.h"
#include "platform/uihost.h"
#include "restrict/frmrestrict.h"

using namespace korrin;
using korrin::test::TestPlatform;

namespace {

const QString C = QStringLiteral("Connection");
const QString R = QStringLiteral("Restrictions");

// A box or prompt on screen: a dialog made by the ui host.
QDialog* openBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((w->objectName() == QLatin1String("messageBox") || w->objectName() == QLatin1String("passwordPrompt"))
            && w->isVisible())
            return static_cast<QDialog*>(w);
    return nullptr;
}

struct RealUi : ::testing::Test {
    TestPlatform t;
    QtUiHost ui;
    Platform platform{t.clock, t.store, t.secrets, t.dialer, t.launcher, ui, t.notifier};
    std::unique_ptr<Program> program;
    Form1* f = nullptr;
    // Each box or prompt shown, by its text.
    QStringList shown;
    // Runs inside the event loop of each box or prompt once it is on screen.
    std::function<void(QDialog*)> onBox;

    void SetUp() override
    {
        setUserTimeFormatForTesting(QStringLiteral("%H:%M:%S"));
        // 30-second units: the connection ends with 20 of its 30 seconds left.
        t.put(QStringLiteral("Charges"), QStringLiteral("StdConint"), QStringLiteral("0.5"));
        t.put(QStringLiteral("Charges"), QStringLiteral("RedConint"), QStringLiteral("0.5"));
        program = std::make_unique<Program>(platform);
        program->start();
        f = &program->form1();
        qApp->installEventFilter(&watcher);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&watcher);
        program.reset();
        test::processEvents();
        setHelpPagePathForTesting(QString());
        setUserTimeFormatForTesting(QString());
    }

    // Ticks the clock until the connection ends by itself.
    void runOutTheConnection()
    {
        for (int i = 0; i < 60 && f->connected(); ++i) {
            t.clock.advance(1);
            f->tick();
        }
    }

    struct Watcher : QObject {
        RealUi* fixture;
        explicit Watcher(RealUi* r) : fixture(r) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show
                && (o->objectName() == QLatin1String("messageBox")
                    || o->objectName() == QLatin1String("passwordPrompt"))) {
                auto* d = static_cast<QDialog*>(o);
                const QString text = qobject_cast<QMessageBox*>(d) ? static_cast<QMessageBox*>(d)->text()
                                                                   : static_cast<QInputDialog*>(d)->labelText();
                fixture->shown << text;
                // Acts once the box's own loop runs.
                QPointer<QDialog> box(d);
                QTimer::singleShot(0, d, [this, box] {
                    if (box && fixture->onBox)
                        fixture->onBox(box);
                });
            }
            return false;
        }
    } watcher{this};
};

} // namespace

// Under each box and prompt of the options and restrictions windows the
// connection ends by itself: the box goes as if Cancel had been pressed, the
// windows close, nothing more is asked, and the program goes on.
TEST_F(RealUi, ConnectionEndingUnderABoxOfTheOptionsClosesThemAll)
{
    struct Case {
        const char* name;
        std::function<void(RealUi&)> prepare; // before the options open
        std::function<void(RealUi&, frmOptions*)> open; // opens the box; returns when it has gone
        const char* firstBox;
    };
    auto restrictions = [](frmOptions* o) {
        o->tabs->setCurrentIndex(1);
        o->cmdRestrict->click();
        return test::find<frmRestrict>(o, "frmRestrict");
    };
    const Case cases[] = {
        {"no password typed", [](RealUi&) {},
         [&](RealUi&, frmOptions* o) { restrictions(o)->cmdOK->click(); },
         "Please type a password before pressing OK."},
        {"first password confirmed", [](RealUi&) {},
         [&](RealUi&, frmOptions* o) {
             frmRestrict* r = restrictions(o);
             r->txtAdminPass->setText(QStringLiteral("new"));
             r->cmdOK->click();
         },
         "Please confirm the new password :"},
        {"password changed",
         [](RealUi& u) { u.t.put(R, QStringLiteral("adminpass"), u.t.secrets.hashPassword(QStringLiteral("old"))); },
         [&](RealUi&, frmOptions* o) {
             frmRestrict* r = restrictions(o);
             r->txtAdminPass->setText(QStringLiteral("new"));
             r->chkChangePass->setChecked(true);
             r->cmdOK->click();
         },
         "Please confirm the new password :"},
        {"help not found", [](RealUi&) { setHelpPagePathForTesting(QStringLiteral("/nonexistent/windows.htm")); },
         [](RealUi&, frmOptions* o) { o->cmdApply->click(); }, "Help file not found, please re-install Veltamo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        t.store = MemoryStore();
        SetUp();
        c.prepare(*this);
        f->startconnect();
        f->showMain(true);
        f->Command3->click();
        QPointer<frmOptions> o = program->options.get();
        ASSERT_TRUE(o->isVisible());
        o->txtLogin->setText(QStringLiteral("unsaved"));
        const QString adminpass = t.get(R, QStringLiteral("adminpass"));

        int underBox = 0;
        onBox = [&](QDialog* box) {
            if (underBox++ == 0)
                runOutTheConnection();
            else
                box->reject(); // a box that should not have come; the test goes on
        };
        shown.clear();
        c.open(*this, o);
        // The click came back: the box was closed by the disconnection.
        EXPECT_FALSE(f->connected());
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.firstBox)});
        EXPECT_EQ(openBox(), nullptr);
        test::processEvents();
        EXPECT_TRUE(o.isNull());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_NE(w->objectName(), QLatin1String("frmRestrict"));
        // The record is read afresh, nothing of the open windows was saved,
        // and the program goes on: the options open again.
        EXPECT_FALSE(program->options->isVisible());
        EXPECT_EQ(program->options->txtLogin->text(), QString());
        EXPECT_EQ(t.get(R, QStringLiteral("adminpass")), adminpass);
        EXPECT_EQ(t.get(C, QStringLiteral("conect")), QStringLiteral(" 1"));
        f->Command3->click();
        EXPECT_TRUE(program->options->isVisible());
        program->options.destroy();
        test::processEvents();
    }
}

// The gate's prompt belongs to the main window, which stays: the connection
// ending under it changes nothing, and the options open when it is answered.
TEST_F(RealUi, ConnectionEndingUnderTheGatesPromptLeavesItOpen)
{
    t.put(R, QStringLiteral("pwordopt"), QStringLiteral("1"));
    t.put(R, QStringLiteral("adminpass"), t.secrets.hashPassword(QStringLiteral("pw")));
    f->startconnect();
    f->showMain(true);
    bool stillOpen = false;
    onBox = [&](QDialog* box) {
        runOutTheConnection();
        test::processEvents();
        stillOpen = box->isVisible();
        static_cast<QInputDialog*>(box)->setTextValue(QStringLiteral("pw"));
        box->accept();
    };
    f->Command3->click();
    EXPECT_FALSE(f->connected());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(program->options->isVisible());
}
