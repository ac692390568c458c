// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>

#include "platform/platform.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korrin {

// The usage restrictions and the administrator password. Nothing is written
// without the password; a first password is set here by typing it and
// confirming it once.
class frmRestrict : public QDialog {
    Q_OBJECT
public:
    explicit frmRestrict(Platform& platform, QWidget* owner = nullptr);

    // Reads the stored restrictions into the controls.
    void load();

    QLabel* Image1;
    QLineEdit* txtAdminPass;
    QLineEdit* txtRealPass;
    QCheckBox* chkLimit;
    QLineEdit* txtLimit;
    QCheckBox* chkOnlyRed;
    QCheckBox* chkNoUserOptions;
    QCheckBox* chkChangePass;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build();
    void cmdOK_Click();
    void cmdCancel_Click();
    // Writes the four restrictions at once; false (after telling the user) when
    // the password cannot be hashed or the store refuses the write.
    bool save(const QString& password);
    // Makes the typed password the record that the next round checks against.
    bool replaceRecord(const QString& password);
    bool confirmed(const QString& expected, const QString& text, const QString& caption);

    Platform& p_;
};

// Opens a fresh restrictions window, modal to its owner, and returns at once;
// the window deletes itself when it closes.
void showRestrictions(Platform& platform, QWidget* owner);

} // namespace korrin
