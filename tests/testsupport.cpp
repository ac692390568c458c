#include "testsupport.h"

#include <QCoreApplication>
#include <QEvent>

namespace korrin::test {

void processEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace korrin::test
