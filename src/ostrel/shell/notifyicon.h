// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Icons in the notification area.
#pragma once

#include "window.h"

#include <cstddef>

namespace win {

constexpr UINT NIM_ADD = 0;
constexpr UINT NIM_MODIFY = 1;
constexpr UINT NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// The record handed to the shell: 32-bit fields, the tip in the system's narrow
// encoding, NUL-terminated within its 64 bytes.
struct NOTIFYICONDATAA {
    uint32_t cbSize;
    uint32_t hWnd;
    uint32_t uID;
    uint32_t uFlags;
    uint32_t uCallbackMessage;
    uint32_t hIcon;
    char szTip[64];
};
static_assert(sizeof(NOTIFYICONDATAA) == 88);
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4 && offsetof(NOTIFYICONDATAA, uID) == 8
              && offsetof(NOTIFYICONDATAA, uFlags) == 12 && offsetof(NOTIFYICONDATAA, uCallbackMessage) == 16
              && offsetof(NOTIFYICONDATAA, hIcon) == 20 && offsetof(NOTIFYICONDATAA, szTip) == 24);

// Whatever shows the icons. Mouse actions on an icon come back as the record's
// callback message sent to its window, with the icon's id as wParam and the
// mouse message (512 to 521) as lParam.
class NotifyShell {
public:
    virtual ~NotifyShell() = default;
    virtual bool notify(UINT message, const NOTIFYICONDATAA& data) = 0;
};

// Records with a cbSize other than 88 are refused. Returns nonzero on success.
int32_t Shell_NotifyIconA(UINT message, const NOTIFYICONDATAA* data);

// Replaces the shell in use, returning the previous one; null puts back the
// desktop's own (the notification area of the running session).
NotifyShell* SetNotifyShell(NotifyShell* shell);
NotifyShell* DesktopNotifyShell();

// True while the desktop shell still holds objects whose code lives in this library.
bool DesktopShellBusy();

} // namespace win
