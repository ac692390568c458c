// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace korrin {
// Makes the shared pictures available; a static library needs the explicit call.
void initResources();
// The application font the window layouts are made for.
void applyLook();
// The help page: in help/ beside the executable (the build tree), else where
// an install puts it, share/korrin/help of the executable's prefix. When
// neither holds it, the installed place, for the message that it is missing.
QString helpPagePath(const QString& executableDir);
// The installed help folder relative to the installed executable's folder.
QString helpDirFromExecutable();
}
