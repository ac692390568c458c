#include "frmmenus.h"

#include <QMenu>

#include "mainops.h"

namespace korrin {

frmMenus::frmMenus(Platform& platform, MainWindowOps& main, QWidget* parent)
    : QWidget(parent), p_(platform), main_(main)
{
    setObjectName(QStringLiteral("frmMenus"));
    mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    makemenus();
}

void frmMenus::makemenus()
{
}

} // namespace korrin
