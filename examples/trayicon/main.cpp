// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A tray icon that counts clicks: the left button adds one, a double click
// resets, the right button opens a menu. Uses only the installed Ostrel.
#include <ostrel/OstrelCtl.h>
#include <ostrel/TrayIcon.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

QIcon counterIcon(int count)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2a, 0x6f, 0xb0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(size * 5 / 8);
        p.setFont(font);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(count % 100));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);

    ostrel::TrayIcon tray;
    if (!tray.isValid()) {
        std::fprintf(stderr, "the Ostrel control could not be made\n");
        return 1;
    }
    int clicks = 0;
    auto show = [&] {
        tray.setIcon(counterIcon(clicks));
        tray.setTip(QStringLiteral("%1 clicks").arg(clicks));
    };
    show();
    tray.setInTray(true);

    QMenu menu;
    menu.addAction(QStringLiteral("Reset"), [&] {
        clicks = 0;
        show();
    });
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);

    // The control reports a button as it is released; a double click comes
    // between the down and up of its second click.
    QObject::connect(&tray, &ostrel::TrayIcon::mouseUp, [&](Qt::MouseButton button, int) {
        if (button == Qt::LeftButton) {
            ++clicks;
            show();
        } else if (button == Qt::RightButton) {
            menu.popup(QCursor::pos());
        }
    });
    QObject::connect(&tray, &ostrel::TrayIcon::mouseDblClick, [&](Qt::MouseButton button, int) {
        if (button == Qt::LeftButton) {
            clicks = -1;  // the up that follows makes it 0
        }
    });
    QObject::connect(&tray, &ostrel::TrayIcon::tipChanged, [&] { out << "tip: " << tray.tip() << Qt::endl; });

    // A host that speaks to the control by dispatch id uses the same numbers.
    out << "InTray is dispatch id 0x" << Qt::hex << ostrel::DISPID_InTray << Qt::dec << Qt::endl;
    return app.exec();
}
