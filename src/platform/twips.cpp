// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/twips.h"

#include <QWidget>

namespace korrin {

void setClientSizeTw(QWidget* window, int widthTw, int heightTw)
{
    window->setFixedSize(px(widthTw), px(heightTw));
}

} // namespace korrin
