// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace korrin {

bool disableCoreDumps()
{
    // The limit alone does not stop a core_pattern pipe handler that ignores
    // it; not being dumpable stops every kind of dump.
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

} // namespace korrin
