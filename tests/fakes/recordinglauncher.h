// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/launcher.h"
#include <QStringList>

namespace korrin {

// Records what would have been started or opened, for tests.
class RecordingLauncher : public Launcher {
public:
    bool start(const QString& program) override { started << program; return !missing.contains(program); }
    bool open(const QString& path, std::function<void()> failed = {}) override
    {
        opened << path;
        openFailed = std::move(failed);
        return openWorks;
    }
    QStringList started;
    QStringList opened;
    QStringList missing;
    bool openWorks = true;
    // The last open's report of an opener that failed after it started; a
    // test calls it to play that failure.
    std::function<void()> openFailed;
};

} // namespace korrin
