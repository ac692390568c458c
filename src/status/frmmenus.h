#pragma once
#include <QWidget>

#include "platform.h"

class QMenu;
class QAction;

namespace korrin {

class MainWindowOps;

// Never shown: it owns the program's popup menu and its item pictures.
class frmMenus : public QWidget {
    Q_OBJECT
public:
    frmMenus(Platform& platform, MainWindowOps& main, QWidget* parent = nullptr);

    void makemenus();

    QMenu* mnuPopup;

private:
    Platform& p_;
    MainWindowOps& main_;
};

} // namespace korrin
