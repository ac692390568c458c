// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QTextBrowser>

#include "fakes/memorystore.h"
#include "log/connlog.h"
#include "settings/frmoptions.h"
#include "settings/helpwindow.h"
#include "storage/filestore.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::TestPlatform;

namespace {

// Section names for connection and charge settings. Logging settings appear below both as
// "logging" with "KEEPLOG" and as "Logging" with "keeplog", and both are expected to be found.
const QString C = QStringLiteral("Connection");
const QString Ch = QStringLiteral("Charges");

struct OptionsFixture : ::testing::Test {
    TestPlatform t;
    ConnectionLog log{t.store};
    int slider = 1;
    QString lengthText;
    // The first hook gives the value of slider, and the second stores whatever text the window
    // sends into lengthText.
    OptionsHolder holder{t.platform, log,
                         OptionsHooks{[this] { return slider; }, [this](const QString& s) { lengthText = s; }, {}}};

    // holder.get creates the window when there is none, as the tests that call it after a close or
    // reload show.
    frmOptions* record() { return holder.get(); }
    // Destroys the window and processes events so it is gone. The next record() then builds a new
    // window that reloads from the store.
    void reload()
    {
        holder.destroy();
        korrin::test::processEvents();
    }
};

} // namespace

// A window opened on an empty store shows the defaults and must write no key at all.
TEST_F(OptionsFixture, EmptyStoreLoadsDefaultsAndWritesNothing)
{
    frmOptions* o = record();
    EXPECT_TRUE(o->rdiEntryNam->isChecked());
    EXPECT_EQ(o->txtEntryNam->text(), QStringLiteral("MyConnection"));
    EXPECT_FALSE(o->txtEntryNam->isReadOnly());
    EXPECT_FALSE(o->rdiPhone->isChecked());
    EXPECT_TRUE(o->txtPhone->text().isEmpty());
    EXPECT_TRUE(o->txtPhone->isReadOnly());
    EXPECT_EQ(o->chkDomain->checkState(), Qt::Unchecked);
    EXPECT_EQ(o->chkDwarn->checkState(), Qt::Checked);
    EXPECT_EQ(o->txtWarn->text(), QStringLiteral("45"));
    EXPECT_EQ(o->chkRed->checkState(), Qt::Unchecked);
    EXPECT_EQ(o->chkRedWeek->checkState(), Qt::Unchecked);
    EXPECT_EQ(o->chkKeepLog->checkState(), Qt::Checked);
    EXPECT_EQ(o->txtStdConint->text(), QStringLiteral("3"));
    EXPECT_EQ(o->txtRedConint->text(), QStringLiteral("15"));
    EXPECT_EQ(o->txtConint->text(), QStringLiteral("3"));
    EXPECT_EQ(o->txtStdCharge->text(), QStringLiteral("10"));
    EXPECT_EQ(o->txtRedCharge->text(), QStringLiteral("10"));
    EXPECT_EQ(o->txtTot->text(), QStringLiteral(" 0 Pence"));
    EXPECT_EQ(t.store.keyCount(), 0);
}

// A stored day older than the clock's day resets the day's total. The date is rewritten in
// month-day-year form and the count to "0", all in one batch. The total field then shows "0"
// instead of its starting " 0 Pence".
TEST_F(OptionsFixture, NewDayResetsTotalAndLeavesDesignText)
{
    t.put(C, QStringLiteral("dat"), QStringLiteral("12-15-2026"));
    t.put(C, QStringLiteral("conect"), QStringLiteral(" 12"));
    const int before = t.store.batches();
    EXPECT_EQ(record()->txtTot->text(), QStringLiteral("0"));
    EXPECT_EQ(t.get(C, QStringLiteral("dat")), QStringLiteral("12-16-2026"));
    EXPECT_EQ(t.get(C, QStringLiteral("conect")), QStringLiteral("0"));
    EXPECT_EQ(t.store.batches(), before + 1);
}

// Stored markers: "0" for entrynam means the name is unused, so the phone is chosen. A domain
// value checks the domain box. A negative warntim unchecks the warning and empties its field. " 1"
// with its leading blank counts as checked.
TEST_F(OptionsFixture, MarkersAndFlagsLoad)
{
    t.put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
    t.put(C, QStringLiteral("phon"), QStringLiteral("0123 456"));
    t.put(C, QStringLiteral("domain"), QStringLiteral("OFFICE"));
    t.put(C, QStringLiteral("warntim"), QStringLiteral("-30"));
    t.put(Ch, QStringLiteral("RedOn"), QStringLiteral(" 1"));
    t.put(Ch, QStringLiteral("RedWeek"), QStringLiteral("1"));
    t.put(QStringLiteral("logging"), QStringLiteral("KEEPLOG"), QStringLiteral(" 0"));
    frmOptions* o = record();
    EXPECT_FALSE(o->rdiEntryNam->isChecked());
    EXPECT_TRUE(o->rdiPhone->isChecked());
    EXPECT_EQ(o->txtPhone->text(), QStringLiteral("0123 456"));
    EXPECT_FALSE(o->txtPhone->isReadOnly());
    EXPECT_TRUE(o->txtEntryNam->isReadOnly());
    EXPECT_EQ(o->chkDomain->checkState(), Qt::Checked);
    EXPECT_EQ(o->txtDomain->text(), QStringLiteral("OFFICE"));
    EXPECT_EQ(o->chkDwarn->checkState(), Qt::Unchecked);
    EXPECT_TRUE(o->txtWarn->text().isEmpty());
    EXPECT_EQ(o->chkRed->checkState(), Qt::Checked);
    EXPECT_EQ(o->chkRedWeek->checkState(), Qt::Checked);
    EXPECT_EQ(o->chkKeepLog->checkState(), Qt::Unchecked);
}

TEST_F(OptionsFixture, BothWaysSetChoosesPhoneAndNeitherLeavesBothLocked)
{
    // With both a name and a phone stored, the phone wins.
    t.put(C, QStringLiteral("entrynam"), QStringLiteral("Work"));
    t.put(C, QStringLiteral("phon"), QStringLiteral("555"));
    EXPECT_TRUE(record()->rdiPhone->isChecked());
    EXPECT_FALSE(record()->rdiEntryNam->isChecked());
    reload();
    // With both marked "0", neither choice is checked and both fields stay read-only.
    t.put(C, QStringLiteral("phon"), QStringLiteral("0"));
    t.put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
    EXPECT_FALSE(record()->rdiPhone->isChecked());
    EXPECT_FALSE(record()->rdiEntryNam->isChecked());
    EXPECT_TRUE(record()->txtEntryNam->isReadOnly());
    EXPECT_TRUE(record()->txtPhone->isReadOnly());
}

TEST_F(OptionsFixture, BadCheckStateIsSkippedAndTheRestLoads)
{
    // 7 and 99999 are not check states, so those two loads are skipped and the boxes keep their
    // earlier state, while the later keys still load.
    t.put(Ch, QStringLiteral("RedOn"), QStringLiteral("7"));
    t.put(QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("99999"));
    t.put(Ch, QStringLiteral("StdConint"), QStringLiteral("4"));
    frmOptions* o = record();
    EXPECT_EQ(o->chkRed->checkState(), Qt::Checked); // its value before the load
    EXPECT_EQ(o->chkKeepLog->checkState(), Qt::Checked);
    EXPECT_EQ(o->txtStdConint->text(), QStringLiteral("4"));
    // The interval in use copies the standard interval of 4.
    EXPECT_EQ(o->txtConint->text(), QStringLiteral("4"));
}

// Save writes each field's text as typed, blanks included, in one batch. Phone chosen gives
// entrynam "0", and an unchecked domain gives "0". The check boxes RedOn and RedWeek are stored
// with a leading blank. The date key is not written by a save.
TEST_F(OptionsFixture, SaveWritesExactTextsInOneBatch)
{
    frmOptions* o = record();
    o->rdiPhone->click();
    o->txtPhone->setText(QStringLiteral("0800 1"));
    o->txtLogin->setText(QStringLiteral(" me "));
    o->txtPassword->setText(QStringLiteral("s3cret"));
    o->chkDwarn->setCheckState(Qt::Unchecked);
    o->txtWarn->setText(QStringLiteral("30"));
    o->chkRed->setCheckState(Qt::Checked);
    o->txtStdConint->setText(QStringLiteral(" 3 "));
    const int before = t.store.batches();
    o->cmdOK->click();
    EXPECT_EQ(t.store.batches(), before + 1);
    EXPECT_EQ(t.get(C, QStringLiteral("entrynam")), QStringLiteral("0"));
    EXPECT_EQ(t.get(C, QStringLiteral("phon")), QStringLiteral("0800 1"));
    EXPECT_EQ(t.get(C, QStringLiteral("login")), QStringLiteral(" me "));
    EXPECT_EQ(t.get(C, QStringLiteral("domain")), QStringLiteral("0"));
    EXPECT_EQ(t.get(C, QStringLiteral("contim")), QStringLiteral("3"));
    // An unchecked warning is stored as "-" whatever its field holds, and reloads as an empty
    // field.
    EXPECT_EQ(t.get(C, QStringLiteral("warntim")), QStringLiteral("-"));
    EXPECT_EQ(t.get(Ch, QStringLiteral("RedOn")), QStringLiteral(" 1"));
    EXPECT_EQ(t.get(Ch, QStringLiteral("RedWeek")), QStringLiteral(" 0"));
    EXPECT_EQ(t.get(Ch, QStringLiteral("StdConint")), QStringLiteral(" 3 "));
    EXPECT_EQ(t.get(QStringLiteral("Logging"), QStringLiteral("keeplog")), QStringLiteral("1"));
    EXPECT_EQ(t.get(C, QStringLiteral("dat")), QStringLiteral("<absent>"));
    // The password is never stored in clear, and comes back on the next load.
    const QString stored = t.get(C, QStringLiteral("passw"));
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    // OK closes the window; processing events lets record() build a new one from the saved store.
    korrin::test::processEvents();
    EXPECT_EQ(record()->txtPassword->text(), QStringLiteral("s3cret"));
    EXPECT_TRUE(record()->rdiPhone->isChecked());
    EXPECT_TRUE(record()->txtWarn->text().isEmpty());
}

TEST_F(OptionsFixture, OkKeepsOldUnitLengthOnLengthDisplayAndRecreatesRecord)
{
    slider = 4;
    frmOptions* o = record();
    o->txtStdConint->setText(QStringLiteral("5"));
    o->cmdOK->click();
    EXPECT_EQ(lengthText, QStringLiteral("12")); // 4 units of the old 3 minutes
    // The window is gone straight after OK, and a new one shows the new interval of 5.
    EXPECT_FALSE(holder.exists());
    korrin::test::processEvents();
    EXPECT_EQ(record()->txtConint->text(), QStringLiteral("5"));
}

// Clear Log acts on the log at once, so the Cancel that follows drops the typed login but cannot
// bring the entry back.
TEST_F(OptionsFixture, CancelDropsEditsAndClearLogSurvivesIt)
{
    log.writelog(3, QStringLiteral("t"), QStringLiteral("d"));
    frmOptions* o = record();
    o->txtLogin->setText(QStringLiteral("changed"));
    o->cmdClearLog->click();
    o->cmdCancel->click();
    korrin::test::processEvents();
    EXPECT_EQ(record()->txtLogin->text(), QString());
    EXPECT_TRUE(log.readlog().isEmpty());
}

TEST_F(OptionsFixture, FailedSaveKeepsWindowAndEdits)
{
    frmOptions* o = record();
    o->txtLogin->setText(QStringLiteral("typed"));
    // With every write failing, OK must keep the window open with its edits and show one box
    // titled Error.
    t.store.failWrites(true);
    o->cmdOK->click();
    EXPECT_TRUE(holder.exists());
    EXPECT_EQ(holder.get()->txtLogin->text(), QStringLiteral("typed"));
    ASSERT_EQ(t.ui.boxes.size(), 1);
    EXPECT_EQ(t.ui.boxes[0].title, QStringLiteral("Error"));
}

// What stops a save is named in the box, with the store's own reason: a user
// told only to check the folder would never find a planted link.
TEST(OptionsSaveOnDisk, RefusedLockLinkIsNamedAndItsTargetUntouched)
{
    struct Case {
        const char* name;
        bool lockIsLink;  // else the lock is a folder
        const char* expected;
    };
    const Case cases[] = {
        {"lock is a link", true, "settings.ini.lock is a link; it is not used"},
        {"lock is a folder", false, "settings.ini.lock: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The store is given the temporary folder, and its lock file lives in a subfolder named
        // after the lower-cased app name.
        const QString folder = dir.path() + u'/' + kApp.toLower();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A file outside the settings folder with known contents. The checks at the end prove that
        // the refused lock never wrote through to it.
        const QString target = dir.path() + QStringLiteral("/victim");
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        if (c.lockIsLink)
            ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/settings.ini.lock")));
        else
            ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/settings.ini.lock")));

        TestPlatform t;
        FileSettingsStore disk(dir.path());
        // The fakes come from the test platform, but the store is the real file store on disk.
        Platform p{t.clock, disk, t.secrets, t.dialer, t.launcher, t.ui, t.notifier};
        ConnectionLog log{disk};
        OptionsHolder holder{p, log, OptionsHooks{}};
        holder.get()->txtLogin->setText(QStringLiteral("typed"));
        holder.get()->cmdOK->click();

        ASSERT_TRUE(holder.exists());
        EXPECT_EQ(holder.get()->txtLogin->text(), QStringLiteral("typed"));
        ASSERT_EQ(t.ui.boxes.size(), 1);
        const QString text = t.ui.boxes[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The settings could not be saved: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.expected))) << text.toStdString();
        // The box must carry the store's own reason without the internal "settings store:" prefix.
        EXPECT_FALSE(text.contains(QStringLiteral("settings store:"))) << text.toStdString();
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    }
}

TEST_F(OptionsFixture, UndecryptablePasswordLoadsEmpty)
{
    // Text starting "enc1:" that cannot be unsealed must load as an empty password.
    t.put(C, QStringLiteral("passw"), QStringLiteral("enc1:AAAAdamaged"));
    EXPECT_EQ(record()->txtPassword->text(), QString());
    reload();
    // Text without the prefix is taken as a clear password and loads as it is.
    t.put(C, QStringLiteral("passw"), QStringLiteral("legacy-clear"));
    EXPECT_EQ(record()->txtPassword->text(), QStringLiteral("legacy-clear"));
}

TEST_F(OptionsFixture, LegacyPasswordWithBytesThatAreNotUtf8IsSealedUnchanged)
{
    // How the store hands over a Latin-1 byte: one character standing for it.
    const QString legacy = QStringLiteral("p") + QChar(0xDCE4) + QStringLiteral("ss");
    t.put(C, QStringLiteral("passw"), legacy);
    ASSERT_EQ(record()->txtPassword->text(), legacy);
    // save returns no value on success. The lone character must survive sealing, so unprotect
    // gives back exactly the text that was loaded.
    ASSERT_EQ(record()->save(), std::nullopt);
    const QString sealed = t.get(C, QStringLiteral("passw"));
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("enc1:")));
    EXPECT_EQ(t.secrets.unprotect(sealed), legacy);
    reload();
    EXPECT_EQ(record()->txtPassword->text(), legacy);
}

// Help never does nothing: the desktop opens the page; when nothing opens it
// (no opener, or one that fails after it started, as xdg-open does on a
// desktop without a browser), korrin shows the page itself; only a missing
// page is an error.
TEST_F(OptionsFixture, HelpOpensPageShowsItItselfOrComplains)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("windows.htm"));
    // The page path points into an empty temporary folder, so the first click finds no page.
    setHelpPagePathForTesting(page);
    // Collects the visible help windows among the top-level widgets. Windows that have a parent
    // count too, since one is expected to be parented to the options window.
    auto helpWindows = [&] {
        QList<HelpWindow*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible())
                shown.append(h);
        return shown;
    };

    // With no page, the box is an error and nothing is launched or shown.
    record()->cmdApply->click();
    ASSERT_EQ(t.ui.boxes.size(), 1);
    EXPECT_EQ(t.ui.boxes[0].text, QStringLiteral("Help file not found, please re-install Veltamo"));
    EXPECT_EQ(t.ui.boxes[0].icon, BoxIcon::Error);
    EXPECT_TRUE(t.launcher.opened.isEmpty());
    EXPECT_TRUE(helpWindows().isEmpty());

    writeFileBytes(page, "<html><body><h1>Veltamo Help</h1></body></html>");
    const struct {
        const char* what;
        bool starts;        // the opener could be started
        bool failsLater;    // and then ended with a failure
        bool shownHere;
    } cases[] = {
        {"the desktop opens it", true, false, false},
        {"no opener", false, false, true},
        {"the opener found no browser", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t.launcher.opened.clear();
        // openWorks decides whether the launcher starts. When it starts, the launcher keeps
        // openFailed so the test can report a later failure.
        t.launcher.openWorks = c.starts;
        record()->cmdApply->click();
        EXPECT_EQ(t.launcher.opened, QStringList{page});
        if (c.failsLater) {
            // The page must not show before the failure is reported.
            EXPECT_TRUE(helpWindows().isEmpty()) << "shown before the opener failed";
            ASSERT_TRUE(t.launcher.openFailed);
            t.launcher.openFailed();
        }
        korrin::test::processEvents();
        const QList<HelpWindow*> shown = helpWindows();
        ASSERT_EQ(shown.size(), c.shownHere ? 1 : 0);
        if (c.shownHere) {
            EXPECT_EQ(shown[0]->txtHelp->source(), QUrl::fromLocalFile(page));
            EXPECT_TRUE(shown[0]->txtHelp->toPlainText().contains(QStringLiteral("Veltamo Help")));
            EXPECT_EQ(shown[0]->parentWidget(), record()) << "usable beside the modal options window";
            // Deleted so the next case counts visible help windows from zero.
            delete shown[0];
        }
        // The box count stays at the one missing-page box from before.
        EXPECT_EQ(t.ui.boxes.size(), 1) << "no error when the page exists";
    }
    EXPECT_TRUE(holder.exists());

    // The options window gone before the opener failed: the page still shows.
    t.launcher.openWorks = true;
    record()->cmdApply->click();
    // The failure callback is copied before the window is destroyed. Calling it afterwards must
    // still show the page, so the fallback does not need the options window.
    const std::function<void()> failed = t.launcher.openFailed;
    reload();
    failed();
    korrin::test::processEvents();
    const QList<HelpWindow*> shown = helpWindows();
    ASSERT_EQ(shown.size(), 1);
    delete shown[0];
    // Resets the page path so later tests do not use the temporary file.
    setHelpPagePathForTesting(QString());
}

// Tariff selection with standard 3, reduced 15, 18:00 to 8:00.
TEST_F(OptionsFixture, SetChargesTable)
{
    // 2026-12-16 is a Wednesday, and the 19th and 20th are the weekend, when the reduced interval
    // of 15 applies even with the box unchecked. On a weekday, both 8:00 and 18:00 exactly are
    // still standard.
    const QDate wednesday(2026, 12, 16), saturday(2026, 12, 19), sunday(2026, 12, 20);
    const struct {
        QDate day;
        QTime time;
        int red;
        const char* start;
        const char* end;
        const char* expected;
    } cases[] = {
        {wednesday, QTime(7, 59, 59), 1, "18:00", "8:00", "15"},
        {wednesday, QTime(8, 0, 0), 1, "18:00", "8:00", "3"},
        {wednesday, QTime(12, 0, 0), 1, "18:00", "8:00", "3"},
        {wednesday, QTime(18, 0, 0), 1, "18:00", "8:00", "3"},
        {wednesday, QTime(18, 0, 1), 1, "18:00", "8:00", "15"},
        {wednesday, QTime(23, 59, 59), 1, "18:00", "8:00", "15"},
        {wednesday, QTime(0, 0, 0), 1, "18:00", "8:00", "15"},
        {wednesday, QTime(7, 0, 0), 0, "18:00", "8:00", "3"},
        {wednesday, QTime(20, 0, 0), 0, "18:00", "8:00", "3"},
        {saturday, QTime(12, 0, 0), 0, "18:00", "8:00", "15"},
        {sunday, QTime(12, 0, 0), 2, "18:00", "8:00", "15"},
        // End 0:00 never matches: reduced from just after the start to midnight.
        {wednesday, QTime(0, 0, 30), 1, "18:00", "0:00", "3"},
        {wednesday, QTime(19, 0, 0), 1, "18:00", "0:00", "15"},
        // End 24:00 always matches.
        {wednesday, QTime(12, 0, 0), 1, "18:00", "24:00", "15"},
        // "08:30" is 8:30; "1800" is midnight; "18:30:45" reads its last two characters.
        {wednesday, QTime(8, 29, 0), 1, "23:00", "08:30", "15"},
        {wednesday, QTime(8, 31, 0), 1, "23:00", "08:30", "3"},
        {wednesday, QTime(0, 0, 1), 1, "1800", "0:00", "15"},
        {wednesday, QTime(18, 44, 0), 1, "18:30:45", "0:00", "3"},
        {wednesday, QTime(18, 46, 0), 1, "18:30:45", "0:00", "15"},
        // 90 minutes carry into an hour and a half.
        {wednesday, QTime(19, 29, 0), 1, "18:90", "0:00", "3"},
        // Without a colon in second or third place the hour is 0.
        {wednesday, QTime(12, 0, 0), 1, "99999:00", "8:00", "15"},
        {wednesday, QTime(20, 0, 0), 1, "18:00", "99999:00", "15"},
    };
    // The same window is reused for every case, and each case overwrites the fields before
    // SetCharges reads the clock.
    for (const auto& c : cases) {
        t.clock.set(c.day, c.time);
        frmOptions* o = record();
        // Partly checked needs a tri-state box, so it is turned on only for the case that uses it.
        o->chkRed->setTristate(c.red == 2);
        o->chkRed->setCheckState(c.red == 0 ? Qt::Unchecked : c.red == 1 ? Qt::Checked : Qt::PartiallyChecked);
        o->txtRedStart->setText(QString::fromLatin1(c.start));
        o->txtRedEnd->setText(QString::fromLatin1(c.end));
        o->SetCharges();
        EXPECT_EQ(o->txtConint->text(), QString::fromLatin1(c.expected))
            << c.day.toString().toStdString() << " " << c.time.toString().toStdString() << " red " << c.red
            << " " << c.start << "-" << c.end;
    }
}

TEST_F(OptionsFixture, SetChargesCopiesTextWithBlanks)
{
    // The interval in use copies the standard interval's stored text, blanks included, not the
    // value stored under contim.
    t.put(Ch, QStringLiteral("StdConint"), QStringLiteral(" 3 "));
    t.put(C, QStringLiteral("contim"), QStringLiteral("99"));
    EXPECT_EQ(record()->txtConint->text(), QStringLiteral(" 3 "));
}

// No button is the default: Enter presses the command button that has the
// focus, and nothing while the focus is elsewhere.
TEST_F(OptionsFixture, EscapePressesCancelAndEnterOnlyTheFocusedButton)
{
    const struct {
        const char* focus;
        bool closes;
        bool saves;
    } cases[] = {{"txtLogin", false, false}, {"cmdCancel", true, false}, {"cmdOK", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        frmOptions* o = record();
        o->show();
        QApplication::setActiveWindow(o);
        o->txtLogin->setText(QStringLiteral("x"));
        auto* target = korrin::test::find<QWidget>(o, c.focus);
        // The focus is set by tab and must really land on the widget, or the key would go
        // elsewhere.
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(o->focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(holder.exists(), !c.closes);
        EXPECT_EQ(t.get(C, QStringLiteral("login")), c.saves ? QStringLiteral("x") : QStringLiteral("<absent>"));
        // Events are processed so a closed window is gone before the next case builds a new one.
        korrin::test::processEvents();
    }

    // An empty store makes the key counts below prove that nothing was written.
    t.store = MemoryStore();
    frmOptions* o = record();
    o->txtLogin->setText(QStringLiteral("x"));
    // With nothing focused, Return sent to the window presses no button; Escape closes it as
    // Cancel, still writing nothing.
    QTest::keyClick(o, Qt::Key_Return);
    EXPECT_TRUE(holder.exists());
    EXPECT_EQ(t.store.keyCount(), 0);
    QTest::keyClick(o, Qt::Key_Escape);
    EXPECT_FALSE(holder.exists());
    EXPECT_EQ(t.store.keyCount(), 0);
}

// A record on its way out (deleted later) no longer holds the clear password.
TEST_F(OptionsFixture, DestroyedRecordLetsGoOfThePassword)
{
    t.put(C, QStringLiteral("passw"), QStringLiteral("legacy-clear"));
    QPointer<frmOptions> o = record();
    ASSERT_EQ(o->txtPassword->text(), QStringLiteral("legacy-clear"));
    // Destroying the holder must clear the password field at once. The window object itself lives
    // on until events are processed.
    holder.destroy();
    ASSERT_FALSE(o.isNull());
    EXPECT_EQ(o->txtPassword->text(), QString());
    korrin::test::processEvents();
    EXPECT_TRUE(o.isNull());
}
