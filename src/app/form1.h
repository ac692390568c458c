// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QWidget>
#include <QDateTime>
#include <QPointer>

#include "app/frmabout.h"
#include "platform/platform.h"
#include "status/mainops.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace korrin {

class Program;


// The main window: choosing the length, connecting, the clock, extending and
// disconnecting.
class Form1 : public QWidget, public MainWindowOps {
    Q_OBJECT
public:
    Form1(Platform& platform, Program& program);
    ~Form1() override;

    // Start-up steps; the window is shown afterwards by the caller.
    void load();

    // Main-window operations the strip and the menu use.
    void showMain(bool toFront) override;
    void hideMain() override;
    void endProgram() override;
    void startconnect() override;
    void disconect() override;
    void extendtime() override;
    void showHistory() override;

    void conect();
    // A dial that failed before the line came up: the countdown ends, nothing is booked.
    void endFailedDial();
    void timegone();
    void timeleft();
    // One tick of tmrTime.
    void tick();
    // "Update": the planned disconnect time from the connect time and the slider.
    void recomputeDiscTime();
    void sldTime_Scroll();
    // The length display from the slider and the unit length in force.
    void refreshLength();

    bool connected() const;
    // When the current countdown began, and its planned length in seconds.
    QDateTime connectedAt() const { return connectWall_; }
    qint64 plannedSeconds() const { return plannedLength_; }
    // The warning window while it is open.
    frmAbout* warning() const { return warning_.data(); }

    QLabel* Image1;
    QLineEdit* txtMessage;
    QFrame* Frame1;
    QLineEdit* txtTime;   // element 0
    QLabel* Label1;       // element 0
    QSlider* sldTime;
    QFrame* Frame2;
    QLabel* Label2;
    QLineEdit* txtConTime;
    QLabel* Label3;
    QLineEdit* txtDiscTime;
    QLabel* Label5;
    QLineEdit* txtConFor;
    QLabel* Label4;
    QLineEdit* txtTimeLeft;
    QFrame* Frame3;
    QLabel* Label6;
    QLabel* lblMinsToday;
    QLabel* Label7;
    QPushButton* Command2; // Connect
    QPushButton* bttnUpd;
    QPushButton* Command1; // Cancel
    QPushButton* bttnDisc;
    QPushButton* Command3; // Options
    QPushButton* Command4; // Logging

    QLineEdit* txtFin;
    QLineEdit* txth;
    QLineEdit* txtm;
    QLineEdit* txts;
    QTimer* tmrTime;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void build();
    // Centres the window again once its frame is known, the first time only.
    void centreFrame();
    void setConnectedButtons(bool connected);
    // Planned length in seconds for the slider's value and the unit length in force.
    qint64 plannedLength() const;
    // Seconds connected so far; never less than what either clock says.
    qint64 elapsed() const;
    void finishTick(qint64 remaining, quint64 generation);
    void Command3_Click();
    void Command4_Click();

    Platform& p_;
    Program& program_;

    // The connection as the clock counts it: wall and steady start, and the
    // planned length from the connect time.
    QDateTime connectWall_;
    qint64 connectSteady_ = 0;
    qint64 plannedLength_ = 0;
    qint64 lastRemaining_ = -1;
    quint64 generation_ = 0;
    QPointer<frmAbout> warning_;
    // Centred again, frame and all, once the frame is known.
    bool centrePending_ = false;
    unsigned long windowAboveWhenHidden_ = 0;
};

} // namespace korrin
