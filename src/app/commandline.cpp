// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/commandline.h"

#include <QCommandLineParser>
#include <cstdlib>

#include "history/historyexport.h"

namespace korrin {

namespace {

// The korrin options, registered on the given parser with help and version, so parsing and showing
// help both see the same set and wording.
struct Options {
    QCommandLineOption history{QStringLiteral("history"), QStringLiteral("Show the history of connections only.")};
    QCommandLineOption exportTo{
        QStringLiteral("export-history"),
        QStringLiteral("Write the history as CSV to <file> (\"-\" for standard output) and end."), QStringLiteral("file")};
    // Takes a value written as yyyy-mm, checked with isMonthText only once --export-history is
    // known to be set.
    QCommandLineOption month{QStringLiteral("month"), QStringLiteral("With --export-history: only the month <yyyy-mm>."),
                             QStringLiteral("yyyy-mm")};
    QCommandLineOption usage{
        QStringLiteral("usage"),
        QStringLiteral("Print the data used in the current billing cycle, the allowance and this month's cost, and end.")};

    explicit Options(QCommandLineParser& parser)
    {
        parser.setApplicationDescription(QStringLiteral(
            "Dials a metered connection for a length chosen in advance and keeps account of what it costs.\n"
            "Without options the main window opens."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({history, exportTo, month, usage});
    }
};

// The window system's own options, which the application object takes in the
// window modes (-style fusion, -platform xcb, -reverse): not korrin's to refuse.
QStringList withoutQtOptions(const QStringList& arguments)
{
    // Options that take a value; written without '=', the next argument is their value and goes
    // too.
    static const QStringList withValue{
        QStringLiteral("platform"),  QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),    QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("style"),          QStringLiteral("stylesheet"),
        QStringLiteral("session"),   QStringLiteral("display"),            QStringLiteral("geometry"),
        QStringLiteral("title"),     QStringLiteral("name")};
    // Options that stand alone and are dropped by themselves.
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync"),
                                   QStringLiteral("qmljsdebugger")};
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The program name, plain words and a lone "-" pass on unchanged.
        if (i == 0 || !a.startsWith(u'-') || a == u"-") {
            out << a;
            continue;
        }
        // Everything from "--" on, the "--" included, passes untouched, so a later "-style" there
        // stays the parser's to judge.
        if (a == u"--") {
            out << arguments.mid(i);
            break;
        }
        // One dash or two: "--style=fusion" gives key "style" and is dropped whole, while "-style
        // fusion" drops both arguments.
        const QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
        const QString key = name.section(u'=', 0, 0);
        if (withValue.contains(key)) {
            if (!name.contains(u'='))
                ++i;  // its value, as Qt takes it
            continue;
        }
        if (flags.contains(key))
            continue;
        // Anything else goes to the parser, which refuses what it does not know.
        out << a;
    }
    return out;
}

// A message is one line on standard error whatever an argument holds: a line
// break or a terminal's control sequence in it is shown, not obeyed.
QString oneLine(const QString& text)
{
    // Newline and tab become \n and \t, and other control characters become a hex escape, so ESC
    // becomes "\x1b".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A Wrong result carrying the message flattened to one line.
CommandLine wrong(const QString& error)
{
    CommandLine line;
    line.mode = CommandLine::Wrong;
    line.error = oneLine(error);
    return line;
}

} // namespace

// Turns the arguments into one mode; version and help win first, then the checks of which options
// go together, then export, history or the main window.
CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options o(parser);
    // parse, not process, so a bad argument comes back as a Wrong result instead of ending the
    // program.
    if (!parser.parse(withoutQtOptions(arguments)))
        return wrong(parser.errorText());

    // The order QCommandLineParser::process keeps: the version, then help,
    // before any check of what goes with what.
    CommandLine line;
    if (parser.isSet(QStringLiteral("version"))) {
        line.mode = CommandLine::Version;
        return line;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        line.mode = CommandLine::Help;
        return line;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        line.mode = CommandLine::HelpAll;
        return line;
    }
    // Loose words are refused, and the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("unexpected argument: %1 (see --help)").arg(parser.positionalArguments().first()));
    if (parser.isSet(o.month) && !parser.isSet(o.exportTo))
        return wrong(QStringLiteral("--month goes with --export-history"));
    // --usage admits neither --export-history nor --history; a --month without export has already
    // been refused.
    if (parser.isSet(o.usage)) {
        if (parser.isSet(o.exportTo) || parser.isSet(o.history))
            return wrong(QStringLiteral("--usage goes alone"));
        line.mode = CommandLine::Usage;
        return line;
    }
    if (parser.isSet(o.exportTo)) {
        if (parser.isSet(o.history))
            return wrong(QStringLiteral("--history goes alone"));
        // The month stays empty when not given, and then the whole history is exported.
        line.month = parser.value(o.month);
        if (parser.isSet(o.month) && !isMonthText(line.month))
            return wrong(QStringLiteral("not a month (yyyy-mm): %1").arg(line.month));
        line.mode = CommandLine::Export;
        line.file = parser.value(o.exportTo);
        return line;
    }
    // With no other mode chosen, --history or the main window.
    line.mode = parser.isSet(o.history) ? CommandLine::History : CommandLine::Main;
    return line;
}

void showHelpOrVersion(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options o(parser);
    // process prints the help or version text for these options; std::exit(0) ends the program
    // should it return.
    parser.process(withoutQtOptions(arguments));
    std::exit(0);
}

} // namespace korrin
