#include "frmstatus.h"

#include <QLabel>

#include "frmmenus.h"
#include "mainops.h"
#include "twips.h"

namespace korrin {

frmStatus::frmStatus(Platform& platform, MainWindowOps& main, frmMenus& menus, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      p_(platform), main_(main), menus_(menus)
{
    setObjectName(QStringLiteral("frmStatus"));
    Label1 = new QLabel(QStringLiteral("00:00:00"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(rectTw(495, 45, 735, 195));
    Label1->setToolTip(QStringLiteral("Time remaining before disconnection"));
    setFixedSize(px(1815), px(300));
}

} // namespace korrin
