// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/frmmenus.h"

#include <QAction>
#include <QMenu>

#include "platform/widgets.h"
#include "status/glyphs.h"
#include "status/mainops.h"

namespace korrin {

frmMenus::frmMenus(Platform& platform, MainWindowOps& main, QWidget* parent)
    : QWidget(parent), p_(platform), main_(main)
{
    setObjectName(QStringLiteral("frmMenus"));
    icoClose = glyph(Glyph::Close);
    icoMin = glyph(Glyph::Minimise);
    icoMax = glyph(Glyph::Restore);

    mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    auto item = [this](const char* name, const char* caption) {
        return named(mnuPopup->addAction(QString::fromLatin1(caption)), name);
    };
    auto separator = [this](const char* name) {
        named(mnuPopup->addSeparator(), name);
    };
    mnuCancel = item("mnuCancel", "Cancel");
    separator("mnuSep1");
    mnuMax = item("mnuMax", "Maximize");
    mnuMin = item("mnuMin", "Minimize");
    separator("mnuSep4");
    mnuExtend = item("mnuExtend", "Extend Time");
    separator("mnuSep2");
    mnuCon = item("mnuCon", "Connect");
    mnuDisc = item("mnuDisc", "Disconnect");
    separator("mnuSep3");
    mnuExit = item("mnuExit", "Exit");
    // After the items whose places the pictures go by.
    separator("mnuSep5");
    mnuHistory = item("mnuHistory", "History...");

    makemenus();
}

void frmMenus::makemenus()
{
    const QList<QAction*> items = mnuPopup->actions();
    const std::pair<int, const QPixmap*> pictures[] = {{2, &icoMax}, {3, &icoMin}, {10, &icoClose}};
    for (const auto& [position, picture] : pictures) {
        if (position < items.size())
            items[position]->setIcon(QIcon(*picture));
    }
}

void frmMenus::run(QAction* item)
{
    // The chosen item runs once the menu has closed, so an item that opens a
    // window or ends the program never does so under an open menu.
    if (item == mnuMax)
        main_.showMain(true);
    else if (item == mnuMin)
        main_.hideMain();
    else if (item == mnuExtend)
        main_.extendtime();
    else if (item == mnuCon)
        main_.startconnect();
    else if (item == mnuDisc)
        main_.disconect();
    else if (item == mnuExit)
        main_.endProgram();
    else if (item == mnuHistory)
        main_.showHistory();
}

} // namespace korrin
