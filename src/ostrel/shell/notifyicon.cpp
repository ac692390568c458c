// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "notifyicon.h"

namespace win {
namespace {
NotifyShell* current = nullptr;
}

int32_t Shell_NotifyIconA(UINT message, const NOTIFYICONDATAA* data)
{
    // A record of any other size is refused before a shell sees it.
    if (!data || data->cbSize != sizeof(NOTIFYICONDATAA))
        return 0;
    NotifyShell* shell = current ? current : DesktopNotifyShell();
    return shell && shell->notify(message, *data) ? 1 : 0;
}

NotifyShell* SetNotifyShell(NotifyShell* shell)
{
    // With no shell set, the desktop's is reported as previous, so handing the result back
    // restores it just as null would.
    NotifyShell* previous = current ? current : DesktopNotifyShell();
    current = shell;
    return previous;
}

} // namespace win
