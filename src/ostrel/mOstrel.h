// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The window procedure that receives the tray's notifications for a control's
// window, and the procedures it hands every message on to.
#pragma once

#include "shell/gdi.h"
#include "shell/notifyicon.h"
#include "shell/window.h"

#include <cstddef>

namespace ostrel {

using win::CallWindowProcA;
using win::DrawEdge;
using win::GetWindowLongA;
using win::SetWindowLongA;
using win::Shell_NotifyIconA;

using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

constexpr UINT TrayCallbackMessage = win::WM_USER + 101;  // 1125

LRESULT TrayWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// One previous procedure per hooked window, so several controls can show
// icons at once.
void SetPrevWndProc(HWND hWnd, win::LONG_PTR proc);
win::LONG_PTR PrevWndProc(HWND hWnd);
void ForgetPrevWndProc(HWND hWnd);
size_t HookedWindows();

} // namespace ostrel
