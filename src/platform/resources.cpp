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
