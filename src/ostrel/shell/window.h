// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Windows of our own: a handle, a window procedure and a user-data slot. They
// exist to receive messages (the tray's notifications); nothing is drawn.
// All calls belong to the thread that runs the user interface.
#pragma once

#include <cstdint>

namespace win {

using HWND = uint32_t;  // 32-bit handles, never reused while the process runs
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;  // the slots are wide enough for an address

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_USERDATA = -21;

constexpr UINT WM_USER = 0x400;
constexpr UINT WM_MOUSEMOVE = 512;
constexpr UINT WM_LBUTTONDOWN = 513;
constexpr UINT WM_LBUTTONUP = 514;
constexpr UINT WM_LBUTTONDBLCLK = 515;
constexpr UINT WM_RBUTTONDOWN = 516;
constexpr UINT WM_RBUTTONUP = 517;
constexpr UINT WM_RBUTTONDBLCLK = 518;
constexpr UINT WM_MBUTTONDOWN = 519;
constexpr UINT WM_MBUTTONUP = 520;
constexpr UINT WM_MBUTTONDBLCLK = 521;

// A window whose procedure starts as DefWindowProcA.
HWND CreateMessageWindow();
bool DestroyWindow(HWND hWnd);
bool IsWindow(HWND hWnd);

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Returns the slot's previous value, 0 for an unknown window or slot.
LONG_PTR SetWindowLongA(HWND hWnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongA(HWND hWnd, int index);

LRESULT CallWindowProcA(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers at once through the window's current procedure; 0 for an unknown window.
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace win
