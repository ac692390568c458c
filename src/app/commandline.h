// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The command line, read before any application object is made: a mistake
// in it, help and the version need no display and must not wait for one.
#pragma once
#include <QString>
#include <QStringList>

namespace korrin {

struct CommandLine {
    enum Mode {
        Main,     // the main window, the strip and all
        History,  // --history: the history window alone
        Export,   // --export-history FILE [--month YYYY-MM]
        Usage,    // --usage
        Help,     // -h, --help
        HelpAll,  // --help-all
        Version,  // -v, --version
        Wrong,    // a usage error: `error` says which
    };
    Mode mode = Main;
    QString file;   // Export: the file, "-" for standard output
    QString month;  // Export: yyyy-mm, or empty for every month
    QString error;  // Wrong: one line, without the program's name
};

// `arguments` as main() gets them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

// Prints what a line of mode Help, HelpAll or Version asks for and ends the
// program with status 0, as Qt does it. Needs the application object: the
// usage line names the program by it.
[[noreturn]] void showHelpOrVersion(const QStringList& arguments);

} // namespace korrin
