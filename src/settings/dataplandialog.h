// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDate>
#include <QDialog>
#include <functional>
#include <optional>

#include "rules/dataplan.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace korrin {

class UiHost;

// Bytes used between two days, both included; less than 0 when not known.
using DataUsedBetween = std::function<qint64(const QDate& first, const QDate& last)>;

// The data plan: allowance, billing cycle, warning and what happens at the
// allowance. It edits a plan for the options window, which stores it with its
// own OK, as it does the holidays.
class DataPlanDialog : public QDialog {
    Q_OBJECT
public:
    // A stored plan with a problem opens as no plan, the problem shown above it.
    DataPlanDialog(UiHost& ui, const DataPlanReading& stored, const QDate& today, DataUsedBetween used = {},
                   QWidget* parent = nullptr);
    // The plan as it is to be stored (none: no data plan); valid after the
    // dialog was accepted.
    std::optional<DataPlan> plan() const { return plan_; }

    QLabel* lblProblem;
    QLineEdit* txtAllowance;
    QComboBox* cboUnit;
    QSpinBox* spnCycleStart;
    QSpinBox* spnWarnPercent;
    QRadioButton* rdiWarn;
    QRadioButton* rdiHangup;
    QRadioButton* rdiBlock;
    QLabel* lblCycle;
    QLabel* lblUsed;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void cmdOK_Click();
    void showCycle();

    UiHost& ui_;
    QDate today_;
    DataUsedBetween used_;
    std::optional<DataPlan> plan_;
};

} // namespace korrin
