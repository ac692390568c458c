// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/commandline.h"

#include <gtest/gtest.h>

using namespace korrin;

namespace {
// Turns a mode into its name, so a failed check prints the two modes by name and EXPECT_STREQ
// compares them as strings.
const char* modeName(CommandLine::Mode m)
{
    switch (m) {
    case CommandLine::Main: return "Main";
    case CommandLine::History: return "History";
    case CommandLine::Export: return "Export";
    case CommandLine::Usage: return "Usage";
    case CommandLine::Help: return "Help";
    case CommandLine::HelpAll: return "HelpAll";
    case CommandLine::Version: return "Version";
    case CommandLine::Wrong: return "Wrong";
    }
    // Reached only for a value that no case names, so such a mode still prints as something.
    return "?";
}
} // namespace

// Each row runs the parser on one argument list and checks all four results. The rows cover
// several rules. A one-dash unknown option such as "-styles" is split into single letters. A
// window-system option takes the next argument as its value, even "--usage". Help wins over a
// stray argument and over options that do not go together.
TEST(CommandLine, ModesValuesAndMistakes)
{
    // Every field is checked on every row, so a row whose file, month or error is empty also
    // checks that the parser left that result empty.
    const struct {
        QStringList args;  // after the program's name
        CommandLine::Mode mode;
        // The file the parsed line must hold; the rows give one only for Export.
        const char* file;
        // The month as typed; the rows give one only when an Export also has --month.
        const char* month;
        // The exact message, punctuation and all; the rows give one only for Wrong.
        const char* error;
    } cases[] = {
        {{}, CommandLine::Main, "", "", ""},
        {{"--history"}, CommandLine::History, "", "", ""},
        {{"--export-history", "-"}, CommandLine::Export, "-", "", ""},
        {{"--export-history=out.csv", "--month=2026-02"}, CommandLine::Export, "out.csv", "2026-02", ""},
        {{"--month", "2026-12", "--export-history", "a b.csv"}, CommandLine::Export, "a b.csv", "2026-12", ""},
        {{"--usage"}, CommandLine::Usage, "", "", ""},
        {{"-h"}, CommandLine::Help, "", "", ""},
        {{"--help"}, CommandLine::Help, "", "", ""},
        {{"--help-all"}, CommandLine::HelpAll, "", "", ""},
        {{"-v"}, CommandLine::Version, "", "", ""},
        {{"--version"}, CommandLine::Version, "", "", ""},
        // As Qt's own processing has it: the version before help, both
        // before any check of what goes together, a parse error before all.
        {{"--help", "--version"}, CommandLine::Version, "", "", ""},
        {{"--help", "stray", "--usage", "--history"}, CommandLine::Help, "", "", ""},
        {{"--bogus", "--help"}, CommandLine::Wrong, "", "", "Unknown option 'bogus'."},
        {{"--bogus"}, CommandLine::Wrong, "", "", "Unknown option 'bogus'."},
        {{"--bogus", "-x"}, CommandLine::Wrong, "", "", "Unknown options: bogus, x."},
        // The window system's own options are left to the application object,
        // with their values, in either spelling.
        {{"-platform", "offscreen"}, CommandLine::Main, "", "", ""},
        {{"-style", "fusion", "--history", "-reverse"}, CommandLine::History, "", "", ""},
        {{"--style=fusion", "--export-history", "x.csv"}, CommandLine::Export, "x.csv", "", ""},
        {{"-stylesheet", "--usage"}, CommandLine::Main, "", "", ""},
        {{"-styles", "fusion"}, CommandLine::Wrong, "", "", "Unknown options: s, t, y, l, e, s."},
        {{"--", "-style"}, CommandLine::Wrong, "", "", "unexpected argument: -style (see --help)"},
        {{"--month"}, CommandLine::Wrong, "", "", "Missing value after '--month'."},
        {{"--export-history"}, CommandLine::Wrong, "", "", "Missing value after '--export-history'."},
        {{"--history=yes"}, CommandLine::Wrong, "", "", "Unexpected value after '--history'."},
        {{"stray"}, CommandLine::Wrong, "", "", "unexpected argument: stray (see --help)"},
        {{"--history", "one", "two"}, CommandLine::Wrong, "", "", "unexpected argument: one (see --help)"},
        {{"--month", "2026-01"}, CommandLine::Wrong, "", "", "--month goes with --export-history"},
        {{"--month", "2026-01", "--usage"}, CommandLine::Wrong, "", "", "--month goes with --export-history"},
        {{"--usage", "--history"}, CommandLine::Wrong, "", "", "--usage goes alone"},
        {{"--usage", "--export-history", "-"}, CommandLine::Wrong, "", "", "--usage goes alone"},
        {{"--history", "--export-history", "-"}, CommandLine::Wrong, "", "", "--history goes alone"},
        {{"--export-history", "-", "--month", "2026-13"}, CommandLine::Wrong, "", "", "not a month (yyyy-mm): 2026-13"},
        {{"--export-history", "-", "--month", "26-01"}, CommandLine::Wrong, "", "", "not a month (yyyy-mm): 26-01"},
        {{"--export-history", "-", "--month="}, CommandLine::Wrong, "", "", "not a month (yyyy-mm): "},
        // Whatever an argument holds, the message stays one line and shows
        // control characters instead of passing them to the terminal.
        {{"two\nlines"}, CommandLine::Wrong, "", "", "unexpected argument: two\\nlines (see --help)"},
        {{"\x1b[2Jtab\there"}, CommandLine::Wrong, "", "", "unexpected argument: \\x1b[2Jtab\\there (see --help)"},
        {{"--bo\ngus"}, CommandLine::Wrong, "", "", "Unknown option 'bo\\ngus'."},
        {{QString::fromUtf8("line\u2028sep")}, CommandLine::Wrong, "", "", "unexpected argument: line\\x2028sep (see --help)"},
    };
    for (const auto& c : cases) {
        // The rows leave out the program's name, so it is added here as the first element the
        // parser sees.
        const CommandLine line = parseCommandLine(QStringList{QStringLiteral("korrin")} + c.args);
        // The arguments joined by spaces label every failed check, so the failing row can be
        // found; an argument holding a space, such as "a b.csv", reads as two words there.
        const QString what = c.args.join(u' ');
        EXPECT_STREQ(modeName(line.mode), modeName(c.mode)) << qPrintable(what);
        // An empty C string converts to an empty QString, which QString's comparison counts as
        // equal to a null one.
        EXPECT_EQ(line.file, QString::fromUtf8(c.file)) << qPrintable(what);
        EXPECT_EQ(line.month, QString::fromUtf8(c.month)) << qPrintable(what);
        EXPECT_EQ(line.error, QString::fromUtf8(c.error)) << qPrintable(what);
    }
}
