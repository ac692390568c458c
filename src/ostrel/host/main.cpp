// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// ostrel-host: designs, saves and runs forms holding the Ostrel control.
//
//   ostrel-host [FORM]            design a new form, or the saved FORM
//   ostrel-host --run FORM        run a saved form; events go to the window and stdout
//   ostrel-host --register LIB    register a control library by its path
//   ostrel-host --unregister LIB  unregister it
#include "host/hostlibrary.h"
#include "host/mainwindow.h"
#include "host/runwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

namespace {
constexpr char kName[] = "ostrel-host";
constexpr char kVersion[] = "1.00.3722";
}

int main(int argc, char** argv)
{
    // The command line is read before the application object exists (which
    // one depends on it), so the parser cannot learn the program's name.
    QCoreApplication::setApplicationName(QString::fromLatin1(kName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Designs, saves and runs forms with the Ostrel tray icon control."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption run(QStringLiteral("run"), QStringLiteral("Run the saved form."));
    QCommandLineOption reg(QStringLiteral("register"), QStringLiteral("Register the library."), QStringLiteral("library"));
    QCommandLineOption unreg(QStringLiteral("unregister"), QStringLiteral("Unregister the library."),
                             QStringLiteral("library"));
    parser.addOptions({run, reg, unreg});
    parser.addPositionalArgument(QStringLiteral("form"), QStringLiteral("A saved form (.ostrel)."), QStringLiteral("[form]"));
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(args)) {
        std::fprintf(stderr, "ostrel-host: %s\n", parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(kName));
        std::printf("%s", text.toLocal8Bit().constData());
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", kName, kVersion);
        return 0;
    }

    // Registering needs no display.
    if (parser.isSet(reg) || parser.isSet(unreg)) {
        QCoreApplication app(argc, argv);
        const bool unregister = parser.isSet(unreg);
        QString message;
        const bool ok = host::HostLibrary::registerLibrary(parser.value(unregister ? unreg : reg), unregister, &message);
        std::fprintf(ok ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
        return ok ? 0 : 1;
    }

    QApplication app(argc, argv);

    const QStringList files = parser.positionalArguments();
    if (parser.isSet(run)) {
        if (files.size() != 1) {
            std::fprintf(stderr, "ostrel-host: --run needs one saved form\n");
            return 2;
        }
        QString why;
        auto form = host::FormDocument::open(files[0], host::FormDocument::Mode::Run, &why);
        if (!form) {
            std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
            QMessageBox::critical(nullptr, QStringLiteral("Error"), why);
            return 1;
        }
        auto* window = new host::RunWindow(std::move(form), files[0]);
        window->show();
        std::printf("running: %s\n", files[0].toLocal8Bit().constData());
        std::fflush(stdout);
        return app.exec();
    }

    host::MainWindow window;
    window.show();
    if (!files.isEmpty()) {
        QString why;
        if (!window.openForm(files[0], &why)) {
            std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
            QMessageBox::critical(&window, QStringLiteral("Error"), why);
        }
    }
    return app.exec();
}
