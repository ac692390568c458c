// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Trays that report activations rather than mouse buttons (StatusNotifier
// hosts: Activate, ContextMenu, SecondaryActivate) have no press, release or
// double click of their own. This turns each activation into the mouse
// messages a tray that passes the mouse on (XEmbed) gives for a click, and a
// second activation of the same button within the desktop's double-click
// time into the messages of a double click.
#pragma once

#include "window.h"

#include <cstdint>
#include <vector>

namespace win {

class ActivationClicks {
public:
    enum class Button { Left, Right, Middle };

    // The messages of one activation at `nowMs` (any steady clock), in the
    // order they are to be sent: down and up for a click; double click and up
    // for the second click of a double click.
    std::vector<UINT> activate(Button button, int64_t nowMs, int doubleClickMs);

    // A double click the tray itself reported: it ends the pair.
    std::vector<UINT> doubleClick(Button button);

private:
    bool pending_ = false;  // a single click that a second one may complete
    Button last_ = Button::Left;
    int64_t lastAt_ = 0;
};

} // namespace win
