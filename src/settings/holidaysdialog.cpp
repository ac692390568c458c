// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/holidaysdialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/tariff.h"

namespace korrin {

// The stored list is joined by commas, as holidaysText writes it, so each comma becomes a line end
// to show one entry a line; other separators that parseHolidays accepts stay as they are.
HolidaysDialog::HolidaysDialog(const QString& stored, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHolidays"));
    setWindowTitle(QStringLiteral("Holidays"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* intro = new QLabel(QStringLiteral("Days charged as at weekends, one a line:\n"
                                            "yyyy-mm-dd for one day, mm-dd for the same day every year."));
    txtHolidays = new QPlainTextEdit;
    txtHolidays->setObjectName(QStringLiteral("txtHolidays"));
    QString lines = stored;
    lines.replace(u',', u'\n');
    txtHolidays->setPlainText(lines);
    calHolidays = new QCalendarWidget;
    calHolidays->setObjectName(QStringLiteral("calHolidays"));
    calHolidays->setGridVisible(true);
    cmdAddDay = new QPushButton(QStringLiteral("&Add this day"));
    cmdAddDay->setObjectName(QStringLiteral("cmdAddDay"));
    // Not auto-default, so giving focus to an add button does not make it the button that Enter
    // presses.
    cmdAddDay->setAutoDefault(false);
    cmdAddYearly = new QPushButton(QStringLiteral("Add it every &year"));
    cmdAddYearly->setObjectName(QStringLiteral("cmdAddYearly"));
    cmdAddYearly->setAutoDefault(false);
    lblError = new QLabel;
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #a00000"));
    auto* buttons = new QDialogButtonBox;
    cmdOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* picker = new QVBoxLayout;
    picker->addWidget(calHolidays);
    auto* adds = new QHBoxLayout;
    adds->addWidget(cmdAddDay);
    adds->addWidget(cmdAddYearly);
    adds->addStretch();
    picker->addLayout(adds);
    auto* body = new QHBoxLayout;
    body->addLayout(picker);
    body->addWidget(txtHolidays);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(body);
    layout->addWidget(lblError);
    layout->addWidget(buttons);
    resize(560, 320);
    // OK checks the text before accepting; Cancel rejects at once and leaves text_ empty.
    connect(cmdOK, &QPushButton::clicked, this, &HolidaysDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdAddDay, &QPushButton::clicked, this, [this] { addPicked(false); });
    connect(cmdAddYearly, &QPushButton::clicked, this, [this] { addPicked(true); });
    // Activating a date (a double-click, or Enter on the calendar) adds that exact date, as "Add
    // this day" does.
    connect(calHolidays, &QCalendarWidget::activated, this, [this] { addPicked(false); });
}

void HolidaysDialog::addPicked(bool everyYear)
{
    // The picked day is formatted, then read back through parseHolidays, so it is compared as the
    // same Holiday the list holds; for example, 25 Dec 2026 with everyYear gives "12-25".
    const QDate d = calHolidays->selectedDate();
    const QString line = everyYear ? d.toString(QStringLiteral("MM-dd")) : d.toString(QStringLiteral("yyyy-MM-dd"));
    QStringList bad;
    const QList<Holiday> picked = parseHolidays(line, &bad);
    // Nothing is added if the parser rejects the formatted line, or if the same Holiday is already
    // in the text. A yearly 12-25 does not block 2026-12-25, because the two differ in year.
    if (!bad.isEmpty() || parseHolidays(txtHolidays->toPlainText()).contains(picked.value(0)))
        return;
    QString text = txtHolidays->toPlainText();
    // Makes the new entry start on a line of its own.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    // setPlainText replaces the whole text, which clears the editor's undo history.
    txtHolidays->setPlainText(text + line);
}

// Any entry that is not a date keeps the dialog open. Otherwise the list is stored normalized,
// with duplicates dropped, fields zero-padded and entries joined by commas: "2026-1-5\n1-5"
// becomes "2026-01-05,01-05".
void HolidaysDialog::cmdOK_Click()
{
    QStringList bad;
    const QList<Holiday> list = parseHolidays(txtHolidays->toPlainText(), &bad);
    if (!bad.isEmpty()) {
        // Errors are shown in the label rather than a message box. The label keeps the last
        // message until another OK replaces it.
        lblError->setText(QStringLiteral("Not a date: %1").arg(bad.join(QStringLiteral(", "))));
        return;
    }
    text_ = holidaysText(list);
    accept();
}

} // namespace korrin
