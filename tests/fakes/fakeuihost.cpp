// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/fakeuihost.h"

#include <QWidget>

namespace korrin {

void FakeUiHost::retire(QWidget* window)
{
    markRetired(window);
    window->deleteLater();
}

} // namespace korrin
