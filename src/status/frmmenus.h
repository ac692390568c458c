// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QPixmap>
#include <QWidget>

#include "platform/platform.h"

class QMenu;
class QAction;

namespace korrin {

class MainWindowOps;

// Never shown: it owns the program's popup menu and its item pictures.
class frmMenus : public QWidget {
    Q_OBJECT
public:
    frmMenus(Platform& platform, MainWindowOps& main, QWidget* parent = nullptr);

    // Puts the pictures on the items. The pictures go by position, separators
    // counted, so the item order is fixed.
    void makemenus();

    // Runs the action of a chosen item; nullptr (nothing chosen) does nothing.
    void run(QAction* item);

    QMenu* mnuPopup;
    QAction* mnuCancel;
    QAction* mnuMax;
    QAction* mnuMin;
    QAction* mnuExtend;
    QAction* mnuCon;
    QAction* mnuDisc;
    QAction* mnuExit;
    QAction* mnuHistory;

    QPixmap icoClose;
    QPixmap icoMin;
    QPixmap icoMax;

private:
    Platform& p_;
    MainWindowOps& main_;
};

} // namespace korrin
