// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "recordershell.h"

#include <cstring>

namespace win {

std::string RecorderShell::Call::tip() const
{
    return std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip));
}

bool RecorderShell::notify(UINT message, const NOTIFYICONDATAA& data)
{
    // Every call is kept, refused ones too, before the icon table is touched.
    calls_.push_back({message, data});
    const auto key = std::make_pair(HWND(data.hWnd), UINT(data.uID));
    // Copies only the fields uFlags marks; the tip comes from the record just stored.
    auto apply = [&](Icon& icon) {
        if (data.uFlags & NIF_MESSAGE)
            icon.callbackMessage = data.uCallbackMessage;
        if (data.uFlags & NIF_ICON)
            icon.hIcon = data.hIcon;
        if (data.uFlags & NIF_TIP)
            icon.tip = calls_.back().tip();
    };
    switch (message) {
    case NIM_ADD:
        // One icon per window and id: a second add is refused and leaves the first as it was.
        if (icons_.count(key))
            return false;
        // The map creates the icon with no callback, no icon and an empty tip, then the flagged
        // fields are filled.
        apply(icons_[key]);
        return true;
    case NIM_MODIFY: {
        auto it = icons_.find(key);
        if (it == icons_.end())
            return false;
        apply(it->second);
        return true;
    }
    case NIM_DELETE:
        return icons_.erase(key) != 0;
    default:
        return false;
    }
}

bool RecorderShell::mouse(HWND hWnd, UINT id, UINT mouseMessage)
{
    auto it = icons_.find({hWnd, id});
    // A callbackMessage of 0 stands for no callback asked.
    if (it == icons_.end() || it->second.callbackMessage == 0)
        return false;
    // wParam is the id and lParam the mouse message; the procedure's result is not looked at.
    SendMessageA(hWnd, it->second.callbackMessage, id, LPARAM(mouseMessage));
    return true;
}

} // namespace win
