// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/frmabout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/form1.h"
#include "platform/twips.h"
#include "platform/wmhints.h"

namespace korrin {

// Form1 is the dialog's parent and is called back through main_ when time is extended, so the
// dialog must not outlive it.
frmAbout::frmAbout(Form1& main)
    : QDialog(&main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      main_(main)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Closing destroys the dialog, so Form1's QPointer to it becomes null and a later warning
    // opens a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Warning"));
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    setWindowModality(Qt::ApplicationModal);
    setClientSizeTw(this, 5730, 1485);
    move(px(2340), px(1935));

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setGeometry(rectTw(240, 240, 480, 480));
    picIcon->setPixmap(QPixmap(QStringLiteral(":/korrin/warning.png")));
    lblVersion = new QLabel(QStringLiteral("Veltamo will disconnect in 30 seconds"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(rectTw(1050, 360, 4485, 225));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(rectTw(1080, 1065, 1260, 345));
    // With the focus elsewhere, Enter presses OK, which closes without extending.
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("Extend Time"), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(rectTw(3120, 1080, 1245, 345));
    // With the focus, it takes Enter; OK stays the default otherwise.
    cmdSysInfo->setAutoDefault(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // After ten seconds with no answer the dialog closes itself, as OK would, with no extension.
    Timer1->setSingleShot(true);
    Timer1->setInterval(10000);
    connect(Timer1, &QTimer::timeout, this, &QDialog::close);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);
    // The time is extended before the dialog closes, so Form1's slider and disconnect time are
    // already updated when the dialog finishes.
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] {
        main_.extendtime();
        close();
    });
    // The ten seconds count from construction; Form1 opens the dialog straight after creating it.
    Timer1->start();
}

void frmAbout::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    presetSkipTaskbar(this);
    setSkipTaskbar(this);
    setCloseBoxOnly(this);
}

void frmAbout::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The etched separator: a grey line with a white one under it.
    QPainter p(this);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(px(90), px(885), px(5654), px(885));
    p.setPen(QPen(Qt::white, 2));
    // The white pen is two pixels wide and one pixel lower, so it shows just under the grey line.
    p.drawLine(px(105), px(900) + 1, px(5654), px(900) + 1);
}

void frmAbout::keyPressEvent(QKeyEvent* e)
{
    // Escape presses Extend Time, so it extends the connection rather than just dismissing the
    // warning.
    if (e->key() == Qt::Key_Escape) {
        cmdSysInfo->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace korrin
