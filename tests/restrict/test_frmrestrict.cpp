// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/twips.h"
#include "restrict/frmrestrict.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::find;

namespace {

// Settings section that every key the window reads or writes lives in; stored() and t.put address
// keys through it.
const QString kSection = QStringLiteral("Restrictions");
// Prompt and message texts are compared character for character with what t.ui records, so any
// change to the window's wording must be made here as well.
const QString kConfirmNew = QStringLiteral("Please confirm the new password :");
const QString kOriginal = QStringLiteral("Please enter the original password to confirm :");
const QString kIncorrect = QStringLiteral("Sorry, the Administrator's password is incorect");
const QString kChangeFailed = QStringLiteral("You entered either the new password or the old password incorectly");
const QString kNoPassword = QStringLiteral("Please type a password before pressing OK.");
// Longer than a line edit holds unless told otherwise.
const QString kLongLimit = QStringLiteral("5 units") + QString(40000, u'.');
// Used by LongLegacyClear, which checks that the first 32767 characters, QLineEdit's default
// maximum length, do not verify against what is saved. That shows the whole 40000-character text
// was hashed.
const QString kLongPassword = QString(40000, u'p');

// Fixture that opens the window over a shown owner and drives its controls by object name. The
// QPointer becomes null once the window is destroyed, and closed() relies on that to tell whether
// OK or Cancel ended the dialogue.
class RestrictTest : public ::testing::Test {
protected:
    // The owner is shown first so that the window opened over it can be visible; WindowShape and
    // the refusal cases test isVisible on it and its controls.
    void SetUp() override { owner.show(); }

    // Opens the window the way the options window does.
    frmRestrict* open()
    {
        // showRestrictions returns nothing the test uses, so the new window is found among owner's
        // children by its object name.
        showRestrictions(t.platform, &owner);
        auto* w = find<frmRestrict>(&owner, "frmRestrict");
        // Kept so that the helpers below and closed() all act on this same window until it goes
        // away.
        window = w;
        return w;
    }
    void type(const QString& password) { find<QLineEdit>(window, "txtAdminPass")->setText(password); }
    // setCheckState rather than setChecked, so that RestrictSave can also set the greyed
    // PartiallyChecked state.
    void check(const char* box, Qt::CheckState state) { find<QCheckBox>(window, box)->setCheckState(state); }
    void pressOK()
    {
        find<QPushButton>(window, "cmdOK")->click();
        // Runs pending events, so a window that closes and deletes itself is already gone when
        // closed() is checked.
        test::processEvents();
    }
    bool closed() const { return window.isNull(); }
    QString stored(const char* key) { return t.get(kSection, QString::fromLatin1(key)); }
    bool storedVerifies(const QString& password)
    {
        // The prefix test makes a value left in clear fail here, whatever verifyPassword would say
        // of it.
        return stored("adminpass").startsWith(QLatin1String("$argon2id$"))
            && t.secrets.verifyPassword(password, stored("adminpass"));
    }

    // Holds the settings store, whose batches() counts committed writes; the ui, which records
    // prompts and boxes and answers prompts from t.ui.answers in order; and the secrets used to
    // hash and verify.
    test::TestPlatform t;
    // Declared after t, so it is destroyed first. The window, a child of owner, therefore goes
    // while the platform it was given still exists.
    QWidget owner;
    QPointer<frmRestrict> window;
};

TEST_F(RestrictTest, WindowShape)
{
    frmRestrict* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Usage Restrictions"));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::CustomizeWindowHint);
    // The expected size is written in twips and converted with px, in the same way as the owner is
    // sized in Screenshot.
    EXPECT_EQ(w->size(), QSize(px(4605), px(3360)));
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
    EXPECT_EQ(find<QLineEdit>(w, "txtAdminPass")->echoMode(), QLineEdit::Password);
    // This hidden field holds the stored adminpass text; EachOpeningLoadsAfresh checks its
    // contents.
    EXPECT_FALSE(find<QLineEdit>(w, "txtRealPass")->isVisible());
    EXPECT_TRUE(find<QPushButton>(w, "cmdOK")->isDefault());
    // Every control lies inside the window.
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (c->isVisible()) {
            EXPECT_TRUE(w->rect().contains(c->geometry())) << c->objectName().toStdString();
        }
    }
}

// No adminpass is stored, so the typed text is a new password. It needs exactly one confirmation,
// and it must be written in the same batch as the three restriction keys.
TEST_F(RestrictTest, FirstPasswordIsConfirmedOnceAndSavedWithTheRestrictionsInOneBatch)
{
    open();
    type(QStringLiteral("s3cret"));
    check("chkLimit", Qt::Checked);
    find<QLineEdit>(window, "txtLimit")->setText(QStringLiteral("20"));
    check("chkOnlyRed", Qt::Checked);
    check("chkNoUserOptions", Qt::Checked);
    // The one answer repeats the typed password, so the confirmation matches.
    t.ui.answers = {QStringLiteral("s3cret")};
    pressOK();

    ASSERT_EQ(t.ui.prompts.size(), 1);
    EXPECT_EQ(t.ui.prompts[0].text, kConfirmNew);
    EXPECT_EQ(t.ui.prompts[0].caption, QStringLiteral("Set Administrator's Password"));
    EXPECT_TRUE(t.ui.boxes.isEmpty());
    // A single batch means the password and the restrictions were committed together, not in
    // separate writes.
    EXPECT_EQ(t.store.batches(), 1);
    EXPECT_TRUE(storedVerifies(QStringLiteral("s3cret")));
    // A one-character-shorter answer fails, so the stored hash covers the whole typed text.
    EXPECT_FALSE(t.secrets.verifyPassword(QStringLiteral("s3cre"), stored("adminpass")));
    EXPECT_EQ(stored("unitlimit"), QStringLiteral("20"));
    EXPECT_EQ(stored("onlyred"), QStringLiteral("1"));
    EXPECT_EQ(stored("pwordopt"), QStringLiteral("1"));
    EXPECT_TRUE(closed());
}

// Escape must discard even a correct password and a ticked box. Return must act as the default OK
// button even while focus is in the password field.
TEST_F(RestrictTest, EnterPressesOKAndEscapeCancels)
{
    t.put(kSection, QStringLiteral("adminpass"), t.secrets.hashPassword(QStringLiteral("pw")));
    const int before = t.store.batches();
    open();
    type(QStringLiteral("pw"));
    check("chkOnlyRed", Qt::Checked);
    QTest::keyClick(find<QLineEdit>(window, "txtAdminPass"), Qt::Key_Escape);
    test::processEvents();
    EXPECT_TRUE(closed());
    EXPECT_EQ(t.store.batches(), before);

    // This opens a new window, because the first was destroyed when Escape closed it.
    open();
    type(QStringLiteral("pw"));
    check("chkOnlyRed", Qt::Checked);
    QTest::keyClick(find<QLineEdit>(window, "txtAdminPass"), Qt::Key_Return);
    test::processEvents();
    EXPECT_TRUE(closed());
    EXPECT_EQ(stored("onlyred"), QStringLiteral("1"));
}

// A legacy clear password is stored. Cancel must leave it in clear, not upgraded to a hash, and
// must ask nothing.
TEST_F(RestrictTest, CancelWritesNothing)
{
    t.put(kSection, QStringLiteral("adminpass"), QStringLiteral("legacy"));
    const int before = t.store.batches();
    open();
    type(QStringLiteral("legacy"));
    check("chkLimit", Qt::Checked);
    check("chkNoUserOptions", Qt::Checked);
    find<QPushButton>(window, "cmdCancel")->click();
    test::processEvents();
    EXPECT_TRUE(closed());
    EXPECT_EQ(t.store.batches(), before);
    EXPECT_EQ(stored("adminpass"), QStringLiteral("legacy"));
    EXPECT_TRUE(t.ui.prompts.isEmpty());
}

// Refusals: what is stored, what is typed, the answers given, and what the
// user is then told. Nothing is written and the window stays open.
struct Refusal {
    const char* name;
    QString storedPass; // "hash:x" stores the hash of x
    QString typed;
    // State given to chkChangePass before OK is pressed.
    bool change;
    // Replayed in order to the prompts; an empty answer stands for Cancel.
    QStringList answers;
    // Prompt texts expected, in the order they are asked.
    QList<QString> prompts;
    // Text of the single error box expected; its title is always "Error".
    QString message;
    BoxIcon icon;
};

class RestrictRefusal : public RestrictTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RestrictRefusal, WritesNothingAndKeepsTheWindow)
{
    const Refusal& c = GetParam();
    // A "hash:" prefix is replaced by a real hash of the rest. For example, "hash:right" stores
    // the hash of "right".
    QString storedPass = c.storedPass;
    if (storedPass.startsWith(QLatin1String("hash:")))
        storedPass = t.secrets.hashPassword(storedPass.mid(5));
    // An empty value leaves adminpass absent, which is the first-password case.
    if (!storedPass.isEmpty())
        t.put(kSection, QStringLiteral("adminpass"), storedPass);
    const int before = t.store.batches();

    open();
    type(c.typed);
    // The limit box is ticked so that any write would store unitlimit, which is checked as absent
    // below.
    check("chkLimit", Qt::Checked);
    check("chkChangePass", c.change ? Qt::Checked : Qt::Unchecked);
    t.ui.answers = c.answers;
    pressOK();

    QList<QString> asked;
    for (const auto& p : t.ui.prompts)
        asked << p.text;
    EXPECT_EQ(asked, c.prompts);
    ASSERT_EQ(t.ui.boxes.size(), 1);
    EXPECT_EQ(t.ui.boxes[0].text, c.message);
    EXPECT_EQ(t.ui.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(t.ui.boxes[0].icon, c.icon);
    EXPECT_EQ(t.store.batches(), before);
    EXPECT_FALSE(t.store.contains(kApp, kSection, QStringLiteral("unitlimit")));
    ASSERT_FALSE(closed());
    EXPECT_TRUE(window->isVisible());
    // The typed password is kept, so the user can correct it without typing it again.
    EXPECT_EQ(find<QLineEdit>(window, "txtAdminPass")->text(), c.typed);
}

// In FirstMismatchThenChangePath, "nwe" fails the first confirmation. With Change ticked, the new
// password is asked for again ("new") and then the original ("x"). That fails, so the box shows
// kChangeFailed with an Error icon rather than kIncorrect.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictRefusal,
    ::testing::Values(
        Refusal{"WrongPassword", "hash:right", "wrong", false, {}, {}, kIncorrect, BoxIcon::Warning},
        Refusal{"NothingTyped", "hash:right", "", false, {}, {}, kIncorrect, BoxIcon::Warning},
        Refusal{"LegacyNotExact", "letmein", "letmein ", false, {}, {}, kIncorrect, BoxIcon::Warning},
        Refusal{"FirstConfirmationMismatch", "", "new", false, {"nwe"}, {kConfirmNew}, kIncorrect, BoxIcon::Warning},
        Refusal{"FirstConfirmationCancelled", "", "new", false, {""}, {kConfirmNew}, kIncorrect, BoxIcon::Warning},
        // With none set only an empty original verifies, so "x" is wrong.
        Refusal{"FirstMismatchThenChangePath", "", "new", true, {"nwe", "new", "x"},
                {kConfirmNew, kConfirmNew, kOriginal}, kChangeFailed, BoxIcon::Error},
        // The original password is asked for even when the confirmation was wrong.
        Refusal{"ChangeNewMismatch", "hash:old", "new", true, {"nwe", "old"}, {kConfirmNew, kOriginal},
                kChangeFailed, BoxIcon::Error},
        Refusal{"ChangeOldWrong", "hash:old", "new", true, {"new", "odl"}, {kConfirmNew, kOriginal},
                kChangeFailed, BoxIcon::Error},
        Refusal{"ChangeCancelled", "hash:old", "new", true, {"", ""}, {kConfirmNew, kOriginal}, kChangeFailed,
                BoxIcon::Error},
        // Without a password to set, the dialogue would start again for ever.
        Refusal{"EmptyWithNoneSet", "", "", false, {""}, {}, kNoPassword, BoxIcon::Warning},
        Refusal{"EmptyWithNoneSetAndChange", "", "", true, {"", ""}, {}, kNoPassword, BoxIcon::Warning},
        Refusal{"ChangeToEmpty", "hash:old", "", true, {"", "old"}, {kConfirmNew, kOriginal}, kNoPassword,
                BoxIcon::Warning}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepted saves: the password that ends up stored and the prompts asked.
struct Accepted {
    const char* name;
    QString storedPass;
    QString typed;
    bool change;
    QStringList answers;
    QList<QString> prompts;
    // Must verify against the adminpass stored after OK.
    QString nowValid;
    // Must no longer verify after the save; when empty, this check is skipped.
    QString noLongerValid;
};

class RestrictAccepted : public RestrictTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(RestrictAccepted, StoresTheHashedPasswordAndCloses)
{
    const Accepted& c = GetParam();
    QString storedPass = c.storedPass;
    if (storedPass.startsWith(QLatin1String("hash:")))
        storedPass = t.secrets.hashPassword(storedPass.mid(5));
    // Every accepted case has a stored password, so the key is always written here.
    t.put(kSection, QStringLiteral("adminpass"), storedPass);
    const int before = t.store.batches();

    open();
    type(c.typed);
    check("chkChangePass", c.change ? Qt::Checked : Qt::Unchecked);
    t.ui.answers = c.answers;
    pressOK();

    QList<QString> asked;
    for (const auto& p : t.ui.prompts) {
        asked << p.text;
        // The caption is checked only on the change path; the first-password caption is checked in
        // its own test.
        if (c.change) {
            EXPECT_EQ(p.caption, QStringLiteral("Veltamo"));
        }
    }
    EXPECT_EQ(asked, c.prompts);
    EXPECT_TRUE(t.ui.boxes.isEmpty());
    // Exactly one more batch holds everything saved by OK.
    EXPECT_EQ(t.store.batches(), before + 1);
    EXPECT_TRUE(storedVerifies(c.nowValid));
    if (!c.noLongerValid.isEmpty()) {
        EXPECT_FALSE(t.secrets.verifyPassword(c.noLongerValid, stored("adminpass")));
    }
    EXPECT_TRUE(closed());
}

// In Change, the typed "new" is confirmed as "new" and the original is given as "old". After the
// save "new" verifies and "old" does not. In CurrentPasswordWithChangeChecked, no prompt appears
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictAccepted,
    ::testing::Values(
        Accepted{"CurrentPassword", "hash:pw", "pw", false, {}, {}, "pw", ""},
        // The right password saves at once even with Change Password checked.
        Accepted{"CurrentPasswordWithChangeChecked", "hash:pw", "pw", true, {}, {}, "pw", ""},
        Accepted{"Change", "hash:old", "new", true, {"new", "old"}, {kConfirmNew, kOriginal}, "new", "old"},
        // A clear value from an earlier version is accepted and stored hashed.
        Accepted{"LegacyClearUpgraded", "letmein", "letmein", false, {}, {}, "letmein", ""},
        Accepted{"LegacyClearChanged", "letmein", "fresh", true, {"fresh", "letmein"}, {kConfirmNew, kOriginal},
                 "fresh", "letmein"},
        // Long texts are checked and stored whole, not cut where the field would stop.
        Accepted{"LongLegacyClear", kLongPassword, kLongPassword, false, {}, {}, kLongPassword,
                 kLongPassword.left(32767)}),
    [](const auto& info) { return std::string(info.param.name); });

// What the window loads from the stored restrictions, and what it saves back
// untouched.
struct LoadCase {
    const char* name;
    QString unitlimit, onlyred, pwordopt; // empty: absent
    // Control states expected straight after loading, before anything is edited.
    bool limitChecked;
    QString limitText;
    bool onlyRedChecked, noUserChecked;
    // Texts expected in the store after OK is pressed with the loaded controls left untouched.
    QString savedLimit, savedOnlyRed, savedPwordopt;
};

class RestrictLoad : public RestrictTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RestrictLoad, LoadsAndSavesBack)
{
    const LoadCase& c = GetParam();
    // Stored in clear, so typing "pw" later passes as a legacy password.
    t.put(kSection, QStringLiteral("adminpass"), QStringLiteral("pw"));
    if (!c.unitlimit.isEmpty())
        t.put(kSection, QStringLiteral("unitlimit"), c.unitlimit);
    if (!c.onlyred.isEmpty())
        t.put(kSection, QStringLiteral("onlyred"), c.onlyred);
    if (!c.pwordopt.isEmpty())
        t.put(kSection, QStringLiteral("pwordopt"), c.pwordopt);

    open();
    // The password field always opens empty, whatever is stored.
    EXPECT_EQ(find<QLineEdit>(window, "txtAdminPass")->text(), QString());
    EXPECT_EQ(find<QCheckBox>(window, "chkLimit")->isChecked(), c.limitChecked);
    EXPECT_EQ(find<QLineEdit>(window, "txtLimit")->text(), c.limitText);
    EXPECT_EQ(find<QCheckBox>(window, "chkOnlyRed")->isChecked(), c.onlyRedChecked);
    EXPECT_EQ(find<QCheckBox>(window, "chkNoUserOptions")->isChecked(), c.noUserChecked);
    // Change Password always opens unticked.
    EXPECT_FALSE(find<QCheckBox>(window, "chkChangePass")->isChecked());

    type(QStringLiteral("pw"));
    pressOK();
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored("unitlimit"), c.savedLimit);
    EXPECT_EQ(stored("onlyred"), c.savedOnlyRed);
    EXPECT_EQ(stored("pwordopt"), c.savedPwordopt);
}

// In LimitKeptAsTyped, " 5 units" ticks the limit box, loads verbatim and saves back unchanged,
// while " 1" for onlyred loads ticked and saves as "1". In NotANumber, "abc" loads unticked with
// an empty field and saves as "-".
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictLoad,
    ::testing::Values(LoadCase{"Defaults", "", "", "", false, "", false, false, "-", "0", "0"},
                      // "0" refuses every connection, yet loads as no limit and saves as "-".
                      LoadCase{"LimitZero", "0", "0", "0", false, "", false, false, "-", "0", "0"},
                      LoadCase{"LimitKeptAsTyped", " 5 units", " 1", "1", true, " 5 units", true, true, " 5 units", "1", "1"},
                      LoadCase{"NotANumber", "abc", "x", "-", false, "", false, false, "-", "0", "0"},
                      LoadCase{"AnyNonZeroChecks", "0.5", "2", "-1", true, "0.5", true, true, "0.5", "1", "1"},
                      LoadCase{"LongLimitKeptWhole", kLongLimit, "0", "0", true, kLongLimit, false, false, kLongLimit,
                               "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the check boxes save, greyed states included.
struct SaveCase {
    const char* name;
    Qt::CheckState limit;
    QString limitText;
    Qt::CheckState onlyRed, noUser;
    QString savedLimit, savedOnlyRed, savedPwordopt;
};

class RestrictSave : public RestrictTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(RestrictSave, StoresTheControls)
{
    const SaveCase& c = GetParam();
    t.put(kSection, QStringLiteral("adminpass"), QStringLiteral("pw"));
    open();
    type(QStringLiteral("pw"));
    // Applied after the password is typed; the window is not inspected again before OK.
    check("chkLimit", c.limit);
    find<QLineEdit>(window, "txtLimit")->setText(c.limitText);
    check("chkOnlyRed", c.onlyRed);
    check("chkNoUserOptions", c.noUser);
    pressOK();
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored("unitlimit"), c.savedLimit);
    EXPECT_EQ(stored("onlyred"), c.savedOnlyRed);
    EXPECT_EQ(stored("pwordopt"), c.savedPwordopt);
}

// In UncheckedLimitIgnoresText, an unticked limit saves "-" even though "9" is in the field. In
// EmptyLimitStored, a ticked limit with an empty field saves the empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictSave,
    ::testing::Values(SaveCase{"EmptyLimitStored", Qt::Checked, "", Qt::Unchecked, Qt::Unchecked, "", "0", "0"},
                      SaveCase{"UncheckedLimitIgnoresText", Qt::Unchecked, "9", Qt::Checked, Qt::Checked, "-", "1", "1"},
                      // Greyed counts as set for the limit and as clear for the flags.
                      SaveCase{"Greyed", Qt::PartiallyChecked, "7", Qt::PartiallyChecked, Qt::PartiallyChecked, "7", "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no password stored, the first confirmation succeeds, but the store refuses the write.
TEST_F(RestrictTest, RefusedWriteKeepsTheWindowAndEverythingTyped)
{
    open();
    type(QStringLiteral("first"));
    check("chkLimit", Qt::Checked);
    find<QLineEdit>(window, "txtLimit")->setText(QStringLiteral("12"));
    t.ui.answers = {QStringLiteral("first")};
    t.store.failWrites(true);
    pressOK();

    ASSERT_FALSE(closed());
    ASSERT_EQ(t.ui.boxes.size(), 1);
    EXPECT_EQ(t.ui.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(t.ui.boxes[0].icon, BoxIcon::Error);
    // Nothing at all was written, neither the password nor the limit.
    EXPECT_EQ(t.store.keyCount(), 0);
    EXPECT_EQ(find<QLineEdit>(window, "txtAdminPass")->text(), QStringLiteral("first"));
    EXPECT_EQ(find<QLineEdit>(window, "txtLimit")->text(), QStringLiteral("12"));

    // Once the store takes writes again, OK saves what was confirmed.
    t.store.failWrites(false);
    pressOK();
    EXPECT_TRUE(closed());
    // The count is still 1, so the second press saved the password confirmed before without asking
    // again.
    EXPECT_EQ(t.ui.prompts.size(), 1);
    EXPECT_TRUE(storedVerifies(QStringLiteral("first")));
    EXPECT_EQ(stored("unitlimit"), QStringLiteral("12"));
}

// A hash that never accepts the password it was made from: every round would
// start the dialogue again, and the dialogue must still end.
class BrokenSecrets : public Secrets {
public:
    // Clear text passes through unchanged in both directions.
    QString protect(const QString& clear) override { return clear; }
    QString unprotect(const QString& stored) override { return stored; }
    // Every hash is the same fixed text, whatever password it is made from.
    QString hashPassword(const QString&) override { return QStringLiteral("$argon2id$broken"); }
    // Only "old" verifies, against any stored value, so a freshly set "new" never verifies
    // afterwards.
    bool verifyPassword(const QString& answer, const QString&) override { return answer == QLatin1String("old"); }
};

TEST_F(RestrictTest, DialogueEndsEvenWhenTheRecordNeverVerifies)
{
    BrokenSecrets broken;
    // Same test platform as t, except that the secrets are replaced with BrokenSecrets.
    Platform p{t.clock, t.store, broken, t.dialer, t.launcher, t.ui, t.notifier};
    t.put(kSection, QStringLiteral("adminpass"), QStringLiteral("$argon2id$stored"));
    const int before = t.store.batches();
    showRestrictions(p, &owner);
    window = find<frmRestrict>(&owner, "frmRestrict");
    type(QStringLiteral("new"));
    check("chkChangePass", Qt::Checked);
    // Fifty rounds of answers, so the dialogue cannot end merely because the answers ran out; the
    // prompt count below must stay under 20.
    for (int i = 0; i < 50; ++i)
        t.ui.answers << QStringLiteral("new") << QStringLiteral("old");
    pressOK();

    EXPECT_LT(t.ui.prompts.size(), 20);
    ASSERT_EQ(t.ui.boxes.size(), 1);
    // The dialogue ends with kIncorrect, writes nothing and keeps the window open.
    EXPECT_EQ(t.ui.boxes[0].text, kIncorrect);
    EXPECT_EQ(t.store.batches(), before);
    EXPECT_FALSE(closed());
}

TEST_F(RestrictTest, EachOpeningLoadsAfresh)
{
    t.put(kSection, QStringLiteral("adminpass"), QStringLiteral("pw"));
    open();
    type(QStringLiteral("pw"));
    check("chkOnlyRed", Qt::Checked);
    pressOK();
    ASSERT_TRUE(closed());

    open();
    EXPECT_TRUE(find<QCheckBox>(window, "chkOnlyRed")->isChecked());
    EXPECT_EQ(find<QLineEdit>(window, "txtAdminPass")->text(), QString());
    // After the save, the hidden field holds the stored adminpass exactly as it now stands, which
    // is the new hash rather than "pw".
    EXPECT_EQ(find<QLineEdit>(window, "txtRealPass")->text(), stored("adminpass"));
}

} // namespace

namespace {

// Saves a picture of the window for the documentation; run under a real X
// server with KORRIN_SCREENSHOT_DIR set.
TEST_F(RestrictTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("KORRIN_SCREENSHOT_DIR");
    // Skipped unless a directory is given, so normal runs save no file.
    if (dir.isEmpty())
        GTEST_SKIP() << "KORRIN_SCREENSHOT_DIR not set";
    owner.setWindowTitle(QStringLiteral("Options"));
    // Sized in twips, like the window itself in WindowShape.
    owner.resize(px(5505), px(4305));
    t.put(kSection, QStringLiteral("unitlimit"), QStringLiteral("20"));
    t.put(kSection, QStringLiteral("pwordopt"), QStringLiteral("1"));
    open();
    type(QStringLiteral("secret"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(700); // the window manager frames and places it
    const QRect r = window->frameGeometry();
    // Grabs from the whole screen over the frame rectangle, so the window manager's frame is
    // included in the picture.
    const QPixmap shot = window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/restrict.png")));
}

} // namespace
