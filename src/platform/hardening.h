// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace korrin {

// Keeps the process out of core dumps and out of reach of a debugger of the
// same user, as password managers do: the dial password is in its memory in
// clear while the options are loaded. Returns false when either step failed.
bool disableCoreDumps();

} // namespace korrin
