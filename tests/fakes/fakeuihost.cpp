#include "fakes/fakeuihost.h"

#include <QWidget>

namespace korrin {

void FakeUiHost::retire(QWidget* window)
{
    markRetired(window);
    window->deleteLater();
}

} // namespace korrin
