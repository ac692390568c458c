// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// A window that covers the whole screen, as a video player does, for the
// benchmark of the status strip under a fullscreen window. Runs until ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("FullscreenWindow"));
    w.setStyleSheet(QStringLiteral("background: black"));
    w.showFullScreen();
    return app.exec();
}
