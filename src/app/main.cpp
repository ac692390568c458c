#include <QApplication>

#include "desktopnotifier.h"
#include "dialerchoice.h"
#include "filestore.h"
#include "hardening.h"
#include "networkmanagerdialer.h"
#include "pppddialer.h"
#include "program.h"
#include "resources.h"
#include "sodiumsecrets.h"

int main(int argc, char** argv)
{
    korrin::disableCoreDumps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korrin"));
    QApplication::setDesktopFileName(QStringLiteral("korrin"));
    korrin::initResources();
    korrin::applyLook();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));

    korrin::SystemClock clock;
    korrin::FileSettingsStore store;
    korrin::SodiumSecrets secrets;
    korrin::PppdDialer pppd;
    korrin::NetworkManagerDialer networkManager;
    korrin::ChoosingDialer dialer(store, pppd, networkManager,
                                  [&](const QString& entry) { return networkManager.hasProfile(entry); });
    korrin::ProcessLauncher launcher;
    korrin::QtUiHost ui;
    const korrin::Notice notice = korrin::laterMessages(ui);
    store.setNotice(notice);
    secrets.setNotice(notice);
    korrin::DesktopNotifier notifier;
    korrin::Platform platform{clock, store, secrets, dialer, launcher, ui, notifier};

    korrin::Program program(platform);
    program.start();
    return app.exec();
}
