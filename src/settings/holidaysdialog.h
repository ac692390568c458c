// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korrin {

// The list of holidays, one date a line. Dates that are not dates are named
// in the window itself, not in a message box: the options window that owns
// this one may be destroyed by a disconnection at any moment.
class HolidaysDialog : public QDialog {
    Q_OBJECT
public:
    HolidaysDialog(const QString& stored, QWidget* parent = nullptr);
    // The list as it is to be stored; valid after the dialog was accepted.
    QString text() const { return text_; }

    QPlainTextEdit* txtHolidays;
    // A day picked on the calendar is added as that date, or as that day of
    // every year; the text stays the list that is stored.
    QCalendarWidget* calHolidays;
    QPushButton* cmdAddDay;
    QPushButton* cmdAddYearly;
    QLabel* lblError;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void cmdOK_Click();
    void addPicked(bool everyYear);
    QString text_;
};

} // namespace korrin
