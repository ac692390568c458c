#include <QApplication>

#include "desktop.h"
#include "filestore.h"
#include "pppddialer.h"
#include "program.h"
#include "resources.h"
#include "sodiumsecrets.h"

int main(int argc, char** argv)
{
    korrin::PlatformRequest platformRequest;  // read while the application object is made
    QApplication app(argc, argv);
    platformRequest.withdraw();
    QApplication::setApplicationName(QStringLiteral("korrin"));
    QApplication::setDesktopFileName(QStringLiteral("korrin"));
    korrin::initResources();
    korrin::applyLook();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));

    korrin::SystemClock clock;
    korrin::FileSettingsStore store;
    korrin::SodiumSecrets secrets;
    korrin::PppdDialer dialer;
    korrin::ProcessLauncher launcher;
    korrin::QtUiHost ui;
    korrin::Platform platform{clock, store, secrets, dialer, launcher, ui};

    korrin::Program program(platform);
    program.start();
    korrin::tellIfStripCannotStayOnTop(QApplication::platformName(), ui, store);
    return app.exec();
}
