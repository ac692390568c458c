// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/commandline.h"
#include "app/desktop.h"
#include "app/form1.h"
#include "app/leftlines.h"
#include "app/program.h"
#include "app/singleinstance.h"
#include "log/connlog.h"
#include "dial/connectionlist.h"
#include "dial/dialerchoice.h"
#include "dial/networkmanager/networkmanagerdialer.h"
#include "dial/pppd/pppddialer.h"
#include "history/historyexport.h"
#include "history/historywindow.h"
#include "history/sqlitehistorystore.h"
#include "history/usagereport.h"
#include "platform/clock.h"
#include "platform/desktopnotifier.h"
#include "platform/endsignals.h"
#include "platform/hardening.h"
#include "platform/launcher.h"
#include "platform/resources.h"
#include "rules/dataplan.h"
#include "storage/backgroundsync.h"
#include "storage/filestore.h"
#include "storage/sodiumsecrets.h"

namespace {

void printError(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("korrin: %1\n").arg(text)), stderr);
}

} // namespace

int main(int argc, char** argv)
{
    korrin::disableCoreDumps();
    // Read before any application object: a mistake in it, help and the
    // version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const korrin::CommandLine line = korrin::parseCommandLine(arguments);
    if (line.mode == korrin::CommandLine::Wrong) {
        printError(line.error);
        return 2;
    }
    const bool console = line.mode != korrin::CommandLine::Main && line.mode != korrin::CommandLine::History;
    // Without a display Qt would abort with a core-dump status and lines of
    // its own; a user reads one line that says what is missing.
    if (!console && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        printError(QStringLiteral("no display to open the windows on (DISPLAY and WAYLAND_DISPLAY are not set); "
                                  "--export-history and --usage work without one"));
        return 1;
    }
    // One korrin a session: a second start shows the first one's main window.
    korrin::SingleInstance instance;
    if (line.mode == korrin::CommandLine::Main) {
        switch (instance.start()) {
        case korrin::SingleInstance::Told:
            return 0;
        case korrin::SingleInstance::NoAnswer:
            printError(instance.problem());
            return 1;
        case korrin::SingleInstance::Unguarded:
            printError(instance.problem());
            break;
        case korrin::SingleInstance::First:
            break;
        }
    }
    korrin::PlatformRequest platformRequest;  // read while the application object is made
    std::unique_ptr<QCoreApplication> app;
    if (console)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    platformRequest.withdraw();
    QCoreApplication::setApplicationName(QStringLiteral("korrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORRIN_VERSION));
    if (line.mode == korrin::CommandLine::Help || line.mode == korrin::CommandLine::HelpAll
        || line.mode == korrin::CommandLine::Version)
        korrin::showHelpOrVersion(arguments);

    if (line.mode == korrin::CommandLine::Usage) {
        korrin::FileSettingsStore settings;
        const korrin::DataPlanReading plan = korrin::readDataPlan(settings);
        // A plan that cannot be read is no plan: the usage is still printed.
        if (!plan.problem.isEmpty())
            printError(plan.problem);
        korrin::SqliteHistoryStore store;
        if (!store.isOpen()) {
            const QString notice = store.takeNotice();
            printError(notice.isEmpty() ? QStringLiteral("the connection history cannot be opened") : notice);
            return 1;
        }
        const QStringList lines = korrin::usageLines(store, QDate::currentDate(), plan.plan);
        if (const QString notice = store.takeNotice(); !notice.isEmpty())
            printError(notice);
        std::fputs(qPrintable(lines.join(u'\n') + u'\n'), stdout);
        // Figures from a history that was found damaged may be short.
        return std::fflush(stdout) == 0 && store.movedAsideTo().isEmpty() ? 0 : 1;
    }
    if (line.mode == korrin::CommandLine::Export) {
        korrin::SqliteHistoryStore store;
        if (!store.isOpen()) {
            const QString notice = store.takeNotice();
            printError(notice.isEmpty() ? QStringLiteral("the connection history cannot be opened") : notice);
            return 1;
        }
        const QString error = korrin::exportHistory(store, line.file, line.month);
        // Damage is met while the rows are read: told after the export.
        const QString notice = store.takeNotice();
        if (!notice.isEmpty())
            printError(notice);
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        // What was written is what could be saved of a damaged history: not
        // the whole of it, which a script must be able to tell.
        return store.movedAsideTo().isEmpty() ? 0 : 1;
    }

    QApplication::setDesktopFileName(QStringLiteral("korrin"));
    korrin::initResources();
    korrin::applyLook();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));

    korrin::QtUiHost ui;
    // Made when first needed: the main window comes up without it.
    const QString historyPath = korrin::SqliteHistoryStore::defaultPath();
    std::unique_ptr<korrin::SqliteHistoryStore> historyStore;
    auto openHistory = [&historyStore, &historyPath]() -> korrin::HistoryStore* {
        historyStore = std::make_unique<korrin::SqliteHistoryStore>(historyPath);
        return historyStore.get();
    };

    if (line.mode == korrin::CommandLine::History) {
        openHistory();
        korrin::FileSettingsStore settings;
        korrin::prepareHistory(*historyStore, korrin::ConnectionLog(settings));
        // Logging out ends the history as the main window's Exit ends korrin,
        // also from under a box: what the store still writes lands first.
        ui.setLastWork([&historyStore] { historyStore->flush(); });
        korrin::EndSignals endSignals([&ui] { ui.endProgram(); });
        // Centred as the window opened from the main window is.
        korrin::HistoryWindow* w = korrin::showHistoryWindow(*historyStore, ui, nullptr);
        const QString notice = historyStore->takeNotice();
        if (!notice.isEmpty())
            ui.message(w, notice, QStringLiteral("Error"), korrin::BoxIcon::Warning);
        return app->exec();
    }

    korrin::SystemClock clock;
    // A new key is synced off the event loop, and before any settings that
    // hold a value sealed with it.
    korrin::BackgroundSync keySync;
    korrin::FileSettingsStore store;
    korrin::SodiumSecrets secrets;
    secrets.setKeySync(&keySync);
    store.setBeforeCommit([&keySync] { keySync.flush(); });
    korrin::PppdDialer pppd;
    korrin::NetworkManagerDialer networkManager;
    korrin::ChoosingDialer dialer(store, pppd, networkManager, &networkManager);
    // Saving waits for no disk: the options' OK and a disconnection must not
    // stall the windows.
    store.setBackgroundCommit(true);
    korrin::LeftLines* leftLines = nullptr;   // once the program is made
    ui.setLastWork([&instance, &pppd, &store, &historyStore, &leftLines] {
        // A korrin started from now on starts anew rather than ask this one.
        instance.stop();
        // The line stays up as korrin ends; its history row says so, and
        // how to find the line again.
        if (leftLines)
            leftLines->leave();
        // What is still being saved lands before the end; a failure then can
        // only go to standard error.
        store.setNotice({});
        store.flush();
        if (historyStore)
            historyStore->flush();
        // A pppd that was hung up and is slow to end is not left behind.
        pppd.finishHangUps();
    });
    // Logging out ends korrin as Exit does, saves and all.
    korrin::EndSignals endSignals([&ui] { ui.endProgram(); });
    korrin::ProcessLauncher launcher;
    const korrin::NoticeSink notice = korrin::laterMessages(ui);
    store.setNotice(notice);
    secrets.setNotice(notice);
    dialer.setNotice(notice);
    korrin::DesktopNotifier notifier;
    korrin::Platform platform{clock, store, secrets, dialer, launcher, ui, notifier};

    // Asks NetworkManager as patiently as the dialer does, so both agree on
    // what it holds.
    korrin::SystemConnectionLister connections;
    connections.timeoutMs = networkManager.callTimeoutMs;

    korrin::Program program(platform);
    leftLines = &program.leftLines();
    leftLines->setMarker(korrin::LeftUpMarker::beside(historyPath));
    // Opened at start only for work waiting there: otherwise neither SQLite
    // nor the file is touched until something needs the history.
    program.setHistoryOpener(openHistory, [&historyPath] { return korrin::historyWorkWaiting(historyPath); });
    program.setConnections(&connections);
    program.start();
    // Asked by a second start, the main window comes forward as the strip's
    // menu brings it.
    if (!instance.listen([&program] { program.form1().showMain(true); }) && !instance.problem().isEmpty())
        printError(instance.problem());
    korrin::tellIfStripCannotStayOnTop(QApplication::platformName(), ui, store);
    return app->exec();
}
