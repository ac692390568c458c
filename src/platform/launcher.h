#pragma once
#include <QString>
#include <QStringList>

namespace korrin {

// Starts other programs without waiting for them.
class Launcher {
public:
    virtual ~Launcher() = default;
    // By file name through PATH; false when it cannot be started.
    virtual bool start(const QString& program) = 0;
    // Opens a document with the desktop's opener; false when it cannot.
    virtual bool open(const QString& path) = 0;
};

class ProcessLauncher : public Launcher {
public:
    bool start(const QString& program) override;
    bool open(const QString& path) override;
};

} // namespace korrin
