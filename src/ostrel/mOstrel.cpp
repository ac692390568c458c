// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mOstrel.h"

#include "cOstrel.h"

#include <unordered_map>

namespace ostrel {
namespace {
std::unordered_map<HWND, win::LONG_PTR>& prevProcs()
{
    static std::unordered_map<HWND, win::LONG_PTR> table;
    return table;
}
} // namespace

void SetPrevWndProc(HWND hWnd, win::LONG_PTR proc) { prevProcs()[hWnd] = proc; }

win::LONG_PTR PrevWndProc(HWND hWnd)
{
    auto it = prevProcs().find(hWnd);
    return it == prevProcs().end() ? 0 : it->second;
}

void ForgetPrevWndProc(HWND hWnd) { prevProcs().erase(hWnd); }

size_t HookedWindows() { return prevProcs().size(); }

LRESULT TrayWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Taken before the event: a handler may set InTray to False and unhook.
    auto prev = reinterpret_cast<win::WNDPROC>(PrevWndProc(hWnd));
    if (!prev)
        prev = win::DefWindowProcA;
    if (msg == TrayCallbackMessage) {
        // Borrowed, not owned: the instance unhooks before it goes away. An
        // address that names no live control is refused by RaiseTrayEvent.
        win::LONG_PTR instance = GetWindowLongA(hWnd, win::GWL_USERDATA);
        int32_t mouseMessage = int32_t(lParam);
        int32_t iconId = int32_t(wParam);
        cOstrel::RaiseTrayEvent(instance, mouseMessage, iconId);
        instance = 0;
    }
    return CallWindowProcA(prev, hWnd, msg, wParam, lParam);
}

} // namespace ostrel
