// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace korrin {

class Form1;

// The warning before the automatic disconnection. Each opening is a new window
// that destroys itself when it closes.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(Form1& main);

    QLabel* picIcon;
    QLabel* lblVersion;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Form1& main_;
};

} // namespace korrin
