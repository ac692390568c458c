#include "settings/holidaysdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/tariff.h"

namespace korrin {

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
    lblError = new QLabel;
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #a00000"));
    auto* buttons = new QDialogButtonBox;
    cmdOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(txtHolidays);
    layout->addWidget(lblError);
    layout->addWidget(buttons);
    resize(320, 300);
    connect(cmdOK, &QPushButton::clicked, this, &HolidaysDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void HolidaysDialog::cmdOK_Click()
{
    QStringList bad;
    const QList<Holiday> list = parseHolidays(txtHolidays->toPlainText(), &bad);
    if (!bad.isEmpty()) {
        lblError->setText(QStringLiteral("Not a date: %1").arg(bad.join(QStringLiteral(", "))));
        return;
    }
    text_ = holidaysText(list);
    accept();
}

} // namespace korrin
