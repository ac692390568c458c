#pragma once
#include "platform/launcher.h"
#include <QStringList>

namespace korrin {

// Records what would have been started or opened, for tests.
class RecordingLauncher : public Launcher {
public:
    bool start(const QString& program) override { started << program; return !missing.contains(program); }
    bool open(const QString& path) override { opened << path; return openWorks; }
    QStringList started;
    QStringList opened;
    QStringList missing;
    bool openWorks = true;
};

} // namespace korrin
