// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "restrict/frmrestrict.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "platform/textrules.h"
#include "platform/twips.h"
#include "platform/uihost.h"
#include "platform/widgets.h"
#include "platform/wmhints.h"
#include "rules/settingskeys.h"
#include "storage/secrets.h"
#include "storage/settingsstore.h"
#include "storage/wipe.h"

namespace korrin {

namespace {

const QString kVeltamo = QStringLiteral("Veltamo");
const QString kError = QStringLiteral("Error");

// A round either saves, ends with a message, or replaces the record with one
// made from the typed password, which the next round accepts. Two rounds are
// enough; the cap only stops a record that never verifies from looping.
constexpr int kMaxRounds = 4;

} // namespace

frmRestrict::frmRestrict(Platform& platform, QWidget* owner) : QDialog(owner), p_(platform)
{
    setObjectName(QStringLiteral("frmRestrict"));
    build();
    load();
}

void frmRestrict::build()
{
    setWindowTitle(QStringLiteral("Usage Restrictions"));
    // A title but no buttons on it: only OK and Cancel leave the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    setClientSizeTw(this, 4605, 3360);

    Image1 = named(new QLabel(this), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/korrin/restrict.png")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image1->setGeometry(rectTw(240, 240, 480, 480));

    captionAt(this, QStringLiteral("Administrator's Password :"), 1080, 480);
    txtAdminPass = named(new QLineEdit(this), "txtAdminPass");
    txtAdminPass->setEchoMode(QLineEdit::Password);
    txtAdminPass->setGeometry(rectTw(3120, 480, 1335, 285));

    txtRealPass = named(new QLineEdit(this), "txtRealPass");
    txtRealPass->setEchoMode(QLineEdit::Password);
    txtRealPass->hide();

    chkLimit = named(new QCheckBox(QStringLiteral("Limit to "), this), "chkLimit");
    chkLimit->setToolTip(QStringLiteral("Sets a limit on the number of units that can be spent per day by this user."));
    chkLimit->setGeometry(rectTw(600, 1200, 960, 255));
    txtLimit = named(new QLineEdit(this), "txtLimit");
    txtLimit->setGeometry(rectTw(1560, 1200, 375, 285));
    captionAt(this, QStringLiteral("units per day"), 2040, 1200);

    chkOnlyRed = named(new QCheckBox(QStringLiteral("Only allow connections at reduced charges."), this), "chkOnlyRed");
    chkOnlyRed->setGeometry(rectTw(600, 1680, 3855, 255));
    chkNoUserOptions = named(new QCheckBox(QStringLiteral("Password protect all options."), this), "chkNoUserOptions");
    chkNoUserOptions->setGeometry(rectTw(600, 2040, 3855, 255));
    chkChangePass = named(new QCheckBox(QStringLiteral("Change Password"), this), "chkChangePass");
    chkChangePass->setGeometry(rectTw(600, 2400, 3855, 255));

    cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
    cmdOK->setGeometry(rectTw(480, 2880, 1695, 375));
    cmdOK->setDefault(true);
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    cmdCancel->setGeometry(rectTw(2400, 2880, 1695, 375));
    // Escape rejects the dialog, which is Cancel.

    setTabOrder(txtAdminPass, chkLimit);
    setTabOrder(chkLimit, txtLimit);
    setTabOrder(txtLimit, chkOnlyRed);
    setTabOrder(chkOnlyRed, chkNoUserOptions);
    setTabOrder(chkNoUserOptions, chkChangePass);
    setTabOrder(chkChangePass, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtAdminPass->setFocus();

    // Texts of any length are kept as typed or read; the save step writes them whole.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setMaxLength(std::numeric_limits<int>::max());

    connect(cmdOK, &QPushButton::clicked, this, &frmRestrict::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmRestrict::cmdCancel_Click);
}

void frmRestrict::load()
{
    const QString adminpass = keys::read(p_.store, keys::adminpass);
    const QString unitlimit = keys::read(p_.store, keys::unitlimit);
    const QString onlyred = keys::read(p_.store, keys::onlyred);
    const QString pwordopt = keys::read(p_.store, keys::pwordopt);

    txtAdminPass->clear();
    txtRealPass->setText(adminpass);
    chkLimit->setCheckState(Qt::Unchecked);
    txtLimit->clear();
    if (leadingNumber(unitlimit) != 0) {
        chkLimit->setCheckState(Qt::Checked);
        txtLimit->setText(unitlimit);
    }
    chkOnlyRed->setCheckState(leadingNumber(onlyred) != 0 ? Qt::Checked : Qt::Unchecked);
    chkNoUserOptions->setCheckState(keys::isOn(keys::pwordopt, pwordopt) ? Qt::Checked : Qt::Unchecked);
    chkChangePass->setCheckState(Qt::Unchecked);
}

bool frmRestrict::confirmed(const QString& expected, const QString& text, const QString& caption)
{
    QString answer = p_.ui.askPassword(this, text, caption);
    const bool same = answer == expected;
    wipeText(answer);
    return same;
}

bool frmRestrict::replaceRecord(const QString& password)
{
    // The record is kept in stored form, so the next round checks it exactly
    // as it would check a saved password.
    try {
        txtRealPass->setText(p_.secrets.hashPassword(password));
    } catch (const StoreError&) {
        p_.ui.message(this, QStringLiteral("The password could not be stored. Nothing was changed."), kError,
                      BoxIcon::Error);
        return false;
    }
    return true;
}

bool frmRestrict::save(const QString& password)
{
    // A greyed "Limit to " still sets the limit; greyed flags do not.
    const QString unitlimit = chkLimit->checkState() != Qt::Unchecked ? txtLimit->text() : QStringLiteral("-");
    const QString onlyred = chkOnlyRed->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    const QString pwordopt = chkNoUserOptions->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    try {
        // One batch: a crash cannot leave a new password with old restrictions.
        p_.store.writeBatch(kApp, {keys::writeOf(keys::adminpass, p_.secrets.hashPassword(password)),
                                   keys::writeOf(keys::unitlimit, unitlimit),
                                   keys::writeOf(keys::onlyred, onlyred),
                                   keys::writeOf(keys::pwordopt, pwordopt)});
    } catch (const StoreError&) {
        p_.ui.message(this,
                      QStringLiteral("The restrictions could not be saved. Check that the settings folder can be "
                                     "written, then press OK again."),
                      kError, BoxIcon::Error);
        return false;
    }
    return true;
}

void frmRestrict::cmdOK_Click()
{
    const QString noPassword = QStringLiteral("Please type a password before pressing OK.");
    for (int round = 0; round < kMaxRounds; ++round) {
        const QString typed = txtAdminPass->text();
        const QString record = txtRealPass->text();

        if (!typed.isEmpty() && p_.secrets.verifyPassword(typed, record)) {
            if (save(typed))
                accept();
            return;
        }

        if (record.isEmpty()) {
            // Nothing typed and nothing set: there is no password to confirm,
            // and an empty one could never be saved.
            if (typed.isEmpty()) {
                p_.ui.message(this, noPassword, kError, BoxIcon::Warning);
                return;
            }
            if (confirmed(typed, QStringLiteral("Please confirm the new password :"),
                          QStringLiteral("Set Administrator's Password"))) {
                if (!replaceRecord(typed))
                    return;
                continue;
            }
        }

        if (chkChangePass->checkState() == Qt::Checked) {
            // Both answers are taken before either is judged, so the prompts
            // tell nothing about which one was wrong.
            const bool newOk = confirmed(typed, QStringLiteral("Please confirm the new password :"), kVeltamo);
            QString old = p_.ui.askPassword(this, QStringLiteral("Please enter the original password to confirm :"), kVeltamo);
            const bool oldOk = p_.secrets.verifyPassword(old, record);
            wipeText(old);
            if (newOk && oldOk) {
                if (typed.isEmpty()) {
                    p_.ui.message(this, noPassword, kError, BoxIcon::Warning);
                    return;
                }
                if (!replaceRecord(typed))
                    return;
                continue;
            }
            p_.ui.message(this, QStringLiteral("You entered either the new password or the old password incorectly"),
                          kError, BoxIcon::Error);
            return;
        }

        p_.ui.message(this, QStringLiteral("Sorry, the Administrator's password is incorect"), kError,
                      BoxIcon::Warning);
        return;
    }
    p_.ui.message(this, QStringLiteral("Sorry, the Administrator's password is incorect"), kError, BoxIcon::Warning);
}

void frmRestrict::cmdCancel_Click()
{
    reject();
}

void frmRestrict::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    setSkipTaskbar(this);
}

void showRestrictions(Platform& platform, QWidget* owner)
{
    auto* w = new frmRestrict(platform, owner);
    // Left unplaced, a dialog opens centred on its owner.
    showModal(w, owner ? Qt::WindowModal : Qt::ApplicationModal);
}

} // namespace korrin
