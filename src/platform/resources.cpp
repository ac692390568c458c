// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/resources.h"

#include <QtCore/qglobal.h>

static void initKorrinResources() { Q_INIT_RESOURCE(korrin); }

namespace korrin {
void initResources()
{
    initKorrinResources();
}
}

#include <QApplication>
#include <QFont>

namespace korrin {
void applyLook()
{
    // The windows are laid out for a small sans-serif face at 8 points.
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setStyleHint(QFont::SansSerif);
    QApplication::setFont(f);
}
}

#include <QDir>
#include <QFileInfo>

namespace korrin {
// A plain string, so the installed path can be read from the binary.
static const char kHelpFromExe[] = KORRIN_HELP_FROM_EXE;

QString helpDirFromExecutable()
{
    return QString::fromUtf8(kHelpFromExe);
}

QString helpPagePath(const QString& executableDir)
{
    const QString page = QStringLiteral("windows.htm");
    const QString beside = QDir(executableDir).filePath(QStringLiteral("help/") + page);
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir::cleanPath(QDir(executableDir).filePath(helpDirFromExecutable() + QLatin1Char('/') + page));
}
}
