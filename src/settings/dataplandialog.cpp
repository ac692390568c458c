// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/dataplandialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/uihost.h"
#include "platform/widgets.h"

namespace korrin {

// Builds the form, fills it from the stored plan, or from DataPlan's defaults when there is none,
// then shows the cycle for that start day.
DataPlanDialog::DataPlanDialog(UiHost& ui, const DataPlanReading& stored, const QDate& today, DataUsedBetween used,
                               QWidget* parent)
    : QDialog(parent), ui_(ui), today_(today), used_(std::move(used))
{
    setObjectName(QStringLiteral("frmDataPlan"));
    setWindowTitle(QStringLiteral("Data plan"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* intro = new QLabel(QStringLiteral("For plans paid by the amount of data: korrin counts the bytes received "
                                            "and sent, warns, and acts at the allowance. Leave the allowance empty "
                                            "for no data plan."));
    intro->setWordWrap(true);
    lblProblem = named(new QLabel, "lblProblem");
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("color: #a00000"));
    lblProblem->setText(stored.problem);
    // The problem line shows only when the stored plan could not be read.
    lblProblem->setVisible(!stored.problem.isEmpty());

    txtAllowance = named(new QLineEdit, "txtAllowance");
    txtAllowance->setPlaceholderText(QStringLiteral("no data plan"));
    cboUnit = named(new QComboBox, "cboUnit");
    cboUnit->addItems({QStringLiteral("MB"), QStringLiteral("GB")});
    // GB is the unit shown when no stored allowance says otherwise.
    cboUnit->setCurrentIndex(1);
    auto* allowanceRow = new QHBoxLayout;
    allowanceRow->addWidget(txtAllowance, 1);
    allowanceRow->addWidget(cboUnit);

    spnCycleStart = named(new QSpinBox, "spnCycleStart");
    // Days 1 to 31, so a start day beyond a short month is left for cycleFor to handle.
    spnCycleStart->setRange(1, 31);
    spnWarnPercent = named(new QSpinBox, "spnWarnPercent");
    spnWarnPercent->setRange(1, 100);
    spnWarnPercent->setSuffix(QStringLiteral(" %"));

    rdiWarn = named(new QRadioButton(QStringLiteral("Warn only")), "rdiWarn");
    rdiHangup = named(new QRadioButton(QStringLiteral("Hang up")), "rdiHangup");
    rdiBlock = named(new QRadioButton(QStringLiteral("Hang up and refuse to connect until the next cycle")),
                     "rdiBlock");
    // The group makes the three choices exclusive; the constructor checks one of them below.
    auto* group = new QButtonGroup(this);
    auto* actions = new QVBoxLayout;
    for (QRadioButton* r : {rdiWarn, rdiHangup, rdiBlock}) {
        group->addButton(r);
        actions->addWidget(r);
    }

    lblCycle = named(new QLabel, "lblCycle");
    lblUsed = named(new QLabel, "lblUsed");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Allowance:"), allowanceRow);
    form->addRow(QStringLiteral("&Cycle starts on day:"), spnCycleStart);
    form->addRow(QStringLiteral("&Warn at:"), spnWarnPercent);
    form->addRow(QStringLiteral("At the allowance:"), actions);
    // The buddies of the captions take the Alt keys to their fields.
    for (QWidget* field : {static_cast<QWidget*>(txtAllowance), static_cast<QWidget*>(spnCycleStart),
                           static_cast<QWidget*>(spnWarnPercent)}) {
        // labelForField finds the caption that addRow made from its string.
        if (auto* caption = qobject_cast<QLabel*>(form->labelForField(field)))
            caption->setBuddy(field);
    }
    // The allowance row is a layout, so its caption's buddy is the text field inside it.
    if (auto* caption = qobject_cast<QLabel*>(form->labelForField(allowanceRow)))
        caption->setBuddy(txtAllowance);

    auto* buttons = new QDialogButtonBox;
    cmdOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter is OK wherever the focus is; Escape is Cancel, as in every dialog.
    cmdOK->setDefault(true);
    // Cancel has autoDefault turned off so that focusing it does not take Enter away from OK.
    cmdCancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(lblProblem);
    layout->addLayout(form);
    layout->addWidget(lblCycle);
    layout->addWidget(lblUsed);
    layout->addWidget(buttons);

    setTabOrder(txtAllowance, cboUnit);
    setTabOrder(cboUnit, spnCycleStart);
    setTabOrder(spnCycleStart, spnWarnPercent);
    setTabOrder(spnWarnPercent, rdiWarn);
    setTabOrder(rdiWarn, rdiHangup);
    setTabOrder(rdiHangup, rdiBlock);
    setTabOrder(rdiBlock, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    // With no stored plan the allowance stays empty, which means no plan, while the other fields
    // show the defaults.
    const DataPlan shown = stored.plan.value_or(DataPlan{});
    if (stored.plan) {
        // The stored form is "<number> <unit>", so it splits back into the two fields.
        const QStringList parts = allowanceText(shown.allowance).split(u' ');
        txtAllowance->setText(parts.value(0));
        cboUnit->setCurrentIndex(parts.value(1) == QLatin1String("MB") ? 0 : 1);
    }
    spnCycleStart->setValue(shown.cycleStart);
    spnWarnPercent->setValue(shown.warnPercent);
    (shown.atLimit == AtLimit::Block    ? rdiBlock
     : shown.atLimit == AtLimit::Hangup ? rdiHangup
                                        : rdiWarn)
        ->setChecked(true);
    // plan_ is replaced only by cmdOK_Click; Cancel leaves the stored value in place.
    plan_ = stored.plan;
    showCycle();

    // The cycle and usage lines are recomputed for every start day the spin box takes.
    connect(spnCycleStart, &QSpinBox::valueChanged, this, &DataPlanDialog::showCycle);
    connect(cmdOK, &QPushButton::clicked, this, &DataPlanDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    txtAllowance->setFocus();
}

void DataPlanDialog::showCycle()
{
    const Cycle c = cycleFor(today_, spnCycleStart->value());
    lblCycle->setText(QStringLiteral("This cycle: %1 to %2")
                          .arg(c.first.toString(Qt::ISODate), c.last.toString(Qt::ISODate)));
    // -1 stands for unknown, used when no usage callback was given or the cycle has no valid first
    // day; the line then shows "unknown".
    const qint64 used = used_ && c.first.isValid() ? used_(c.first, c.last) : -1;
    lblUsed->setText(QStringLiteral("Used this cycle: %1")
                         .arg(used >= 0 ? bytesText(used) : QStringLiteral("unknown")));
}

void DataPlanDialog::cmdOK_Click()
{
    // Commits any text still being typed in the spin boxes, so value() reads what the user sees.
    spnCycleStart->interpretText();
    spnWarnPercent->interpretText();
    const QString typed = txtAllowance->text().trimmed();
    // An empty allowance means no plan; the cycle, warning and action fields are then discarded.
    if (typed.isEmpty()) {
        plan_.reset();
        accept();
        return;
    }
    // A unit typed with the number wins over the list's.
    const bool hasUnit = std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetter(); });
    const QString text = hasUnit ? typed : typed + u' ' + cboUnit->currentText();
    QString problem;
    // On failure parseAllowance returns nothing and gives the reason in problem.
    const std::optional<qint64> bytes = parseAllowance(text, &problem);
    if (!bytes) {
        ui_.message(this,
                    problem
                        + QStringLiteral(" Enter the allowance as an amount such as 500 MB or 1.5 GB, "
                                         "or leave it empty for no data plan."),
                    QStringLiteral("Data plan"), BoxIcon::Warning);
        // The dialog stays open with the bad text selected, ready to be typed over.
        txtAllowance->setFocus();
        txtAllowance->selectAll();
        return;
    }
    DataPlan p;
    p.allowance = *bytes;
    p.cycleStart = spnCycleStart->value();
    p.warnPercent = spnWarnPercent->value();
    // The checked radio button gives the action; when neither Block nor Hangup is checked, it is
    // Warn.
    p.atLimit = rdiBlock->isChecked() ? AtLimit::Block : rdiHangup->isChecked() ? AtLimit::Hangup : AtLimit::Warn;
    plan_ = p;
    accept();
}

} // namespace korrin
