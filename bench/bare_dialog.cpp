// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The yardstick for start-up time and memory: a plain Qt Widgets dialog with
// a few labels and buttons, built with the same flags as korrin.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("BareDialog"));
    auto* grid = new QGridLayout(&dialog);
    grid->addWidget(new QLabel(QStringLiteral("Length:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("3 units")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ends at:")), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("12:00:00")), 1, 1);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Options"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
    dialog.show();
    return app.exec();
}
