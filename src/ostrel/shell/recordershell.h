// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A shell that keeps every call instead of showing anything, and plays the
// shell's part in sending mouse actions back to an icon's window.
#pragma once

#include "notifyicon.h"

#include <map>
#include <string>
#include <vector>

namespace win {

class RecorderShell : public NotifyShell {
public:
    struct Call {
        UINT message;
        NOTIFYICONDATAA data;
        std::string tip() const;  // szTip up to its NUL
    };
    struct Icon {
        UINT callbackMessage = 0;
        uint32_t hIcon = 0;
        std::string tip;
    };

    bool notify(UINT message, const NOTIFYICONDATAA& data) override;

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

    // Icons added and not deleted, by window and id.
    const std::map<std::pair<HWND, UINT>, Icon>& icons() const { return icons_; }

    // Sends a mouse message for the icon as the shell would; false when there is
    // no such icon or it asked for no callback.
    bool mouse(HWND hWnd, UINT id, UINT mouseMessage);

private:
    std::vector<Call> calls_;
    std::map<std::pair<HWND, UINT>, Icon> icons_;
};

} // namespace win
