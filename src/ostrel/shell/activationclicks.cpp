// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "activationclicks.h"

namespace win {
namespace {

UINT downOf(ActivationClicks::Button b)
{
    switch (b) {
    case ActivationClicks::Button::Left: return WM_LBUTTONDOWN;
    case ActivationClicks::Button::Right: return WM_RBUTTONDOWN;
    case ActivationClicks::Button::Middle: break;
    }
    return WM_MBUTTONDOWN;
}

} // namespace

std::vector<UINT> ActivationClicks::activate(Button button, int64_t nowMs, int doubleClickMs)
{
    const UINT down = downOf(button);
    // Like the mouse: a third quick click starts a new pair.
    if (pending_ && button == last_ && nowMs >= lastAt_ && nowMs - lastAt_ < doubleClickMs) {
        pending_ = false;
        return {down + 2, down + 1};
    }
    pending_ = true;
    last_ = button;
    lastAt_ = nowMs;
    return {down, down + 1};
}

std::vector<UINT> ActivationClicks::doubleClick(Button button)
{
    pending_ = false;
    const UINT down = downOf(button);
    return {down + 2, down + 1};
}

} // namespace win
