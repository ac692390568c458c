// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QPoint>
#include <QWidget>

#include "platform/platform.h"

class QLabel;
class QPushButton;
class QTimer;

namespace korrin {

class MainWindowOps;
class frmMenus;
class TopmostKeeper;

// The always-on-top strip that shows the time left.
class frmStatus : public QWidget {
    Q_OBJECT
public:
    frmStatus(Platform& platform, MainWindowOps& main, frmMenus& menus, QWidget* parent = nullptr);

    // The visible strip: the design is 1335 twips high, the window is cut to
    // the top 300 of it.
    static constexpr int kWidthTw = 1815;
    static constexpr int kHeightTw = 300;
    static constexpr int kRightGapTw = 1000;
    static constexpr int kTopTw = -30;

    QPushButton* Command4;
    QPushButton* Command2;
    QPushButton* Command1;
    // Re-asserts the topmost state; started by the window system's restacking
    // rather than by the clock.
    QTimer* Timer1;
    QLabel* Label1;
    QLabel* Image3;
    QLabel* Image2;
    QLabel* Image1;
    // Holds back the menu of a click on Image1 for the double-click interval,
    // so that a double click shows the main window without a menu.
    QTimer* tmrMenu;

    // The lines below the time label's own tip: the state of the line, then
    // the data counted; an empty line is left out.
    enum class TipLine { Link, Data };
    void setTipLine(TipLine which, const QString& line);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();
    void Image1_Click();
    void Image1_DblClick();
    void Image2_Click();
    void Image3_Click();

    Platform& p_;
    MainWindowOps& main_;
    frmMenus& menus_;
    TopmostKeeper* keeper_;
    QObject* pressed_ = nullptr; // the picture a left button went down on
    QPoint menuAt_;
    QString timeTip_;
    QString linkLine_;
    QString dataLine_;
};

} // namespace korrin
