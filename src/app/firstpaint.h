// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <functional>

class QObject;
class QWidget;

namespace korrin {

// Runs work once, from the event loop, after the window's first paint: what
// the first window does not need waits until it is on the screen. A window
// that is not painted within a few seconds (minimised at once, say) does not
// hold the work back for longer. Nothing runs once context is gone.
void afterFirstPaint(QWidget* window, QObject* context, std::function<void()> work);

// How long afterFirstPaint waits at most for the paint.
inline constexpr int kFirstPaintPatienceMs = 3000;

} // namespace korrin
