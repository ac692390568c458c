#include "platform/twips.h"

#include <QWidget>

namespace korrin {

void setClientSizeTw(QWidget* window, int widthTw, int heightTw)
{
    window->setFixedSize(px(widthTw), px(heightTw));
}

} // namespace korrin
