// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <memory>

#include "app/desktop.h"
#include "app/program.h"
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

// Help, version, export and usage need no display: they run without one.
bool consoleOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version"
            || a == "--export-history" || a.startsWith("--export-history=") || a == "--month"
            || a.startsWith("--month=") || a == "--usage")
            return true;
    }
    return false;
}

void printError(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("korrin: %1\n").arg(text)), stderr);
}

} // namespace

int main(int argc, char** argv)
{
    korrin::disableCoreDumps();
    const bool console = consoleOnly(argc, argv);
    korrin::PlatformRequest platformRequest;  // read while the application object is made
    std::unique_ptr<QCoreApplication> app;
    if (console)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    platformRequest.withdraw();
    QCoreApplication::setApplicationName(QStringLiteral("korrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Dials a metered connection for a length chosen in advance and keeps account of what it costs.\n"
        "Without options the main window opens."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("Show the history of connections only."));
    const QCommandLineOption exportTo(
        QStringLiteral("export-history"),
        QStringLiteral("Write the history as CSV to <file> (\"-\" for standard output) and end."), QStringLiteral("file"));
    const QCommandLineOption month(QStringLiteral("month"),
                                   QStringLiteral("With --export-history: only the month <yyyy-mm>."),
                                   QStringLiteral("yyyy-mm"));
    const QCommandLineOption usage(
        QStringLiteral("usage"),
        QStringLiteral("Print the data used in the current billing cycle, the allowance and this month's cost, and end."));
    parser.addOptions({history, exportTo, month, usage});
    parser.process(*app);

    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument: %1 (see --help)").arg(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(month) && !parser.isSet(exportTo)) {
        printError(QStringLiteral("--month goes with --export-history"));
        return 2;
    }
    if (parser.isSet(usage)) {
        if (parser.isSet(exportTo) || parser.isSet(history)) {
            printError(QStringLiteral("--usage goes alone"));
            return 2;
        }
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
    if (parser.isSet(exportTo)) {
        const QString m = parser.value(month);
        if (parser.isSet(month) && !korrin::isMonthText(m)) {
            printError(QStringLiteral("not a month (yyyy-mm): %1").arg(m));
            return 2;
        }
        korrin::SqliteHistoryStore store;
        if (!store.isOpen()) {
            const QString notice = store.takeNotice();
            printError(notice.isEmpty() ? QStringLiteral("the connection history cannot be opened") : notice);
            return 1;
        }
        const QString error = korrin::exportHistory(store, parser.value(exportTo), m);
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
    korrin::SqliteHistoryStore historyStore;
    // A connection that a killed or crashed korrin left marked running ends
    // here as interrupted, with the figures it last saved.
    historyStore.closeInterrupted();

    if (parser.isSet(history)) {
        auto* w = new korrin::HistoryWindow(historyStore, ui);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        const QString notice = historyStore.takeNotice();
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
    ui.setLastWork([&pppd, &store, &historyStore] {
        // What is still being saved lands before the end; a failure then can
        // only go to standard error.
        store.setNotice({});
        store.flush();
        historyStore.flush();
        // A pppd that was hung up and is slow to end is not left behind.
        pppd.finishHangUps();
    });
    // Logging out ends korrin as Exit does, saves and all.
    korrin::EndSignals endSignals([&ui] { ui.endProgram(); });
    korrin::ProcessLauncher launcher;
    const korrin::NoticeSink notice = korrin::laterMessages(ui);
    store.setNotice(notice);
    secrets.setNotice(notice);
    korrin::DesktopNotifier notifier;
    korrin::Platform platform{clock, store, secrets, dialer, launcher, ui, notifier};

    // Asks NetworkManager as patiently as the dialer does, so both agree on
    // what it holds.
    korrin::SystemConnectionLister connections;
    connections.timeoutMs = networkManager.callTimeoutMs;

    korrin::Program program(platform);
    program.setHistory(&historyStore);
    program.setConnections(&connections);
    program.start();
    korrin::tellIfStripCannotStayOnTop(QApplication::platformName(), ui, store);
    return app->exec();
}
