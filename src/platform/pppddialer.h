#pragma once
#include "dialer.h"
#include <QString>
#include <QStringList>
#include <QTimer>
#include <sys/types.h>
#include <unistd.h>

namespace korrin {

// Dials by running pppd as a child. An entry name is the pppd peer of that
// name; a phone number goes through the peer "provider" with chat's -T.
// The password reaches pppd through an inherited pipe (passwordfd plugin).
//
// The child outlives this object on purpose: ending the program while
// connected must not drop the line, so the destructor neither signals nor
// waits for it.
class PppdDialer : public Dialer {
public:
    PppdDialer();
    ~PppdDialer() override;
    PppdDialer(const PppdDialer&) = delete;
    PppdDialer& operator=(const PppdDialer&) = delete;

    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;

    // The running pppd, 0 when none.
    pid_t pid() const { return pid_; }

    // Where pppd is looked for after PATH: a user's PATH often lacks sbin.
    QStringList fallbackDirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    // "plugin" is a privileged pppd option; from a normal user the peer file
    // has to load it.
    bool pluginOnCommandLine = (geteuid() == 0);
    // How long hang-up waits after SIGTERM before SIGKILL.
    int termWaitMs = 5000;

private:
    void dial();
    void hangUp();
    void reap();
    QStringList arguments(int passwordFd) const;

    enum class Target { None, Entry, Phone };
    Target target_ = Target::None;   // the later of entry name and number wins
    QString entry_, phone_, login_, password_, domain_;
    pid_t pid_ = 0;
    QTimer reaper_;
};

} // namespace korrin
