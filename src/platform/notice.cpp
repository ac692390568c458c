// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/notice.h"

#include <cstdio>

namespace korrin {

void NoticeOnce::operator()(const QString& text)
{
    // Each text is kept in told_ for the object's life, so a repeat returns before reaching the
    // sink or standard error.
    if (told_.contains(text))
        return;
    told_.insert(text);
    always(text);
}

void NoticeOnce::always(const QString& text)
{
    // Without a sink the text goes to standard error, one line each.
    if (sink_)
        sink_(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace korrin
