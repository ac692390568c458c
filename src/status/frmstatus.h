#pragma once
#include <QWidget>

#include "platform.h"

class QLabel;

namespace korrin {

class MainWindowOps;
class frmMenus;

// The always-on-top strip that shows the time left.
class frmStatus : public QWidget {
    Q_OBJECT
public:
    frmStatus(Platform& platform, MainWindowOps& main, frmMenus& menus, QWidget* parent = nullptr);

    QLabel* Label1;

private:
    Platform& p_;
    MainWindowOps& main_;
    frmMenus& menus_;
};

} // namespace korrin
