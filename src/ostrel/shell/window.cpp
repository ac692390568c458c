// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "window.h"

#include <unordered_map>

namespace win {
namespace {

// A new window answers every message with 0 until SetWindowLongA puts in another procedure.
struct Window {
    WNDPROC proc = DefWindowProcA;
    LONG_PTR userData = 0;
};

std::unordered_map<HWND, Window>& windows()
{
    static std::unordered_map<HWND, Window> table;
    return table;
}

// Handles rise by 4 from here, so a destroyed window's handle stays unknown rather than reaching a
// newer window.
HWND nextHandle = 0x10000;

} // namespace

HWND CreateMessageWindow()
{
    const HWND h = nextHandle;
    nextHandle += 4;
    windows().emplace(h, Window{});
    return h;
}

// True only for a window that still existed.
bool DestroyWindow(HWND hWnd) { return windows().erase(hWnd) != 0; }

bool IsWindow(HWND hWnd) { return windows().count(hWnd) != 0; }

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

LONG_PTR SetWindowLongA(HWND hWnd, int index, LONG_PTR value)
{
    auto it = windows().find(hWnd);
    if (it == windows().end())
        return 0;
    LONG_PTR previous = 0;
    // Only GWL_WNDPROC and GWL_USERDATA are stored; any other index changes nothing and returns 0.
    if (index == GWL_WNDPROC) {
        // The old procedure comes back as an integer; passing it to SetWindowLongA later restores
        // it.
        previous = reinterpret_cast<LONG_PTR>(it->second.proc);
        // Setting 0 puts DefWindowProcA back, so a window never holds a null procedure and
        // SendMessageA calls it unchecked.
        it->second.proc = value ? reinterpret_cast<WNDPROC>(value) : DefWindowProcA;
    } else if (index == GWL_USERDATA) {
        previous = it->second.userData;
        it->second.userData = value;
    }
    return previous;
}

LONG_PTR GetWindowLongA(HWND hWnd, int index)
{
    auto it = windows().find(hWnd);
    if (it == windows().end())
        return 0;
    if (index == GWL_WNDPROC)
        return reinterpret_cast<LONG_PTR>(it->second.proc);
    if (index == GWL_USERDATA)
        return it->second.userData;
    return 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto it = windows().find(hWnd);
    if (it == windows().end())
        return 0;
    // Runs at once on the caller's thread and hands back the procedure's result.
    return it->second.proc(hWnd, msg, wParam, lParam);
}

} // namespace win
