// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/platform.h"

class QWidget;

namespace korrin {

// The password gate in front of the options: asks for the administrator's
// password when the options are protected, and tells the user when it is wrong.
// True when the options may be shown.
bool optionsGateAllows(Platform& platform, QWidget* parent);

} // namespace korrin
