// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings text format in memory: what a text reads as, what is dropped
// as damaged, where writes go and how values that need quoting come back.
#include "storage/inifile.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <array>

using namespace korrin;

namespace {

// Passed as the default to value(), so a key that is not found reads as this marker and cannot be
// confused with a key found with an empty value.
const QString kAbsent = QStringLiteral("<absent>");

// Lone surrogates such as 0xDCE9 cannot be written in a string literal, so cases spell them as
// UTF-16 code units; QString copies them, so the temporary list may end once the call returns.
QString units(std::initializer_list<char16_t> u) { return QString(reinterpret_cast<const QChar*>(u.begin()), qsizetype(u.size())); }

} // namespace

// Each text read as it stands: the value of one key, whether anything was
// dropped, and the text written back when nothing is changed (dropped lines
// gone, line ends as \n, everything else byte for byte).
TEST(IniDocument, ReadsWhatMakesSenseAndDropsTheRest)
{
    // One text per case, with the one key asked for in it and what serialize() must give back when
    // nothing has been set.
    struct Case {
        const char* what;
        QByteArray text;
        QString section, key;
        // Compared against value() called with kAbsent as its default, so kAbsent here means the
        // key was not found.
        QString value; // kAbsent when not there
        bool damaged;
        // The exact bytes expected back; empty when every line was dropped, as in "text after a
        // header", where the header goes and k=v, now before any section, goes with it.
        QByteArray written;
    } cases[] = {
        {"byte order mark kept", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v", false, "\xEF\xBB\xBF[S]\nk=v\n"},
        {"byte order mark in the middle is text", "[S]\n\xEF\xBB\xBFk=v\n", "S", units({0xFEFF, u'k'}), "v", false,
         "[S]\n\xEF\xBB\xBFk=v\n"},
        {"blanks around key and value", "[S]\n \t k \t= \t v w \t\n", "S", "k", "v w", false,
         "[S]\n \t k \t= \t v w \t\n"},
        {"unquoted value keeps backslashes", "[S]\nk=C:\\dir\\n\n", "S", "k", "C:\\dir\\n", false,
         "[S]\nk=C:\\dir\\n\n"},
        {"unquoted value keeps ; and quotes", "[S]\nk=a ; \"b\"\n", "S", "k", "a ; \"b\"", false,
         "[S]\nk=a ; \"b\"\n"},
        {"escapes in quotes", "[S]\nk=\"a\\\\b\\\"c\\nd\\te\\rf\\x41\\x4a\"\n", "S", "k", "a\\b\"c\nd\te\rfAJ", false,
         "[S]\nk=\"a\\\\b\\\"c\\nd\\te\\rf\\x41\\x4a\"\n"},
        {"escaped bytes that form UTF-8", "[S]\nk=\"caf\\xC3\\xA9\"\n", "S", "k", "café", false,
         "[S]\nk=\"caf\\xC3\\xA9\"\n"},
        {"escaped byte that is not UTF-8", "[S]\nk=\"\\xE9\"\n", "S", "k", units({0xDCE9}), false,
         "[S]\nk=\"\\xE9\"\n"},
        {"raw byte that is not UTF-8", "[S]\nk=\xE9t\xE9\n", "S", "k", units({0xDCE9, u't', 0xDCE9}), false,
         "[S]\nk=\xE9t\xE9\n"},
        {"comment after quotes", "[S]\nk=\"v\" ; c\nj=\"w\"#d\n", "S", "j", "w", false,
         "[S]\nk=\"v\" ; c\nj=\"w\"#d\n"},
        {"quoted key", "[S]\n\"a=b\" = v\n", "S", "a=b", "v", false, "[S]\n\"a=b\" = v\n"},
        {"quoted section", "[ \"a]b\" ] ; c\nk=v\n", "a]b", "k", "v", false, "[ \"a]b\" ] ; c\nk=v\n"},
        {"comments and blank lines", "; one\n# two\n\n   \n[S]\nk=v", "S", "k", "v", false,
         "; one\n# two\n\n   \n[S]\nk=v\n"},
        {"every CR before a line end", "[S]\r\r\nk=v\r\n; c\r", "S", "k", "v", false, "[S]\nk=v\n; c\n"},
        {"section again later", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n", "S", "c", "3", false,
         "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n"},
        {"line without =", "[S]\nk=v\nnonsense\n", "S", "k", "v", true, "[S]\nk=v\n"},
        {"key before any section", "k=0\n[S]\nk=v\n", "S", "k", "v", true, "[S]\nk=v\n"},
        {"header without ]", "[S]\nk=v\n[T\nj=1\n", "S", "j", kAbsent, true, "[S]\nk=v\n"},
        {"text after a header", "[S] x\nk=v\n", "S", "k", kAbsent, true, ""},
        {"text after a quoted header", "[\"S\" x]\nk=v\n", "S", "k", kAbsent, true, ""},
        {"unterminated quote", "[S]\nk=\"open\nj=1\n", "S", "k", kAbsent, true, "[S]\nj=1\n"},
        {"backslash before the end", "[S]\nk=\"open\\\"\n", "S", "k", kAbsent, true, "[S]\n"},
        {"unknown escape", "[S]\nk=\"\\q\"\n", "S", "k", kAbsent, true, "[S]\n"},
        {"short hex escape", "[S]\nk=\"\\x4\"\n", "S", "k", kAbsent, true, "[S]\n"},
        {"hex escape at the end", "[S]\nk=\"\\x", "S", "k", kAbsent, true, "[S]\n"},
        {"text after quotes", "[S]\nk=\"v\" w\n", "S", "k", kAbsent, true, "[S]\n"},
        {"quoted key without =", "[S]\n\"k\" v\n", "S", "k", kAbsent, true, "[S]\n"},
        {"same key twice, other case", "[S]\nKey=1\n; between\nkEY=2\n", "S", "key", "2", true,
         "[S]\n; between\nkEY=2\n"},
    };
    // In "same key twice, other case", Key=1 and kEY=2 name the same key: the earlier line is
    // dropped, the later one is kept with its own spelling, and the comment between them stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IniDocument doc(c.text);
        EXPECT_EQ(doc.value(c.section, c.key, kAbsent), c.value);
        // True only when the reader dropped a line; a value that reads oddly but parses, such as a
        // raw 0xE9 byte, is not damage.
        EXPECT_EQ(doc.damaged(), c.damaged);
        // No text here comes near kMaxLines, so a true here would mean the limit misfired.
        EXPECT_FALSE(doc.tooLong());
        // Every CR before a line end is dropped, so "[S]\r\r\n" comes back as "[S]\n". Any other
        // byte comes back as read.
        EXPECT_EQ(doc.serialize(), c.written);
        // What is written back reads the same, and clean.
        const IniDocument again(doc.serialize());
        // A second read of the written text shows that dropping lines leaves nothing that reads
        // differently or damaged the next time.
        EXPECT_EQ(again.value(c.section, c.key, kAbsent), c.value);
        EXPECT_FALSE(again.damaged());
    }
}

// Writes to a text: a changed line in place, a new key after the last line
// of its section, a new section at the end; names keep their first spelling.
TEST(IniDocument, WritesGoWhereAHandEditedFileExpectsThem)
{
    using Set = std::array<QString, 3>;
    // Each set is {section, key, value}, applied in order, so a later set can change what an
    // earlier one added.
    struct Case {
        const char* what;
        QByteArray text;
        // In "new names keep the first spelling", the later sets differ only in case, so they
        // change values but not the names as written.
        QList<Set> sets;
        QByteArray written;
    } cases[] = {
        {"into nothing", "", {{"S", "k", "v"}}, "[S]\nk=v\n"},
        {"into a byte order mark alone", "\xEF\xBB\xBF", {{"S", "k", "v"}}, "\xEF\xBB\xBF[S]\nk=v\n"},
        {"new section after the others", "[S]\na=1\n", {{"T", "k", "v"}}, "[S]\na=1\n\n[T]\nk=v\n"},
        {"new key before what follows its section", "[S]\na=1\n\n; about T\n[T]\nb=2\n", {{"s", "n", "3"}},
         "[S]\na=1\nn=3\n\n; about T\n[T]\nb=2\n"},
        {"new key under a header with no keys", "[S]\n; none yet\n", {{"S", "n", "1"}}, "[S]\nn=1\n; none yet\n"},
        {"new key after the section's last appearance", "[S]\na=1\n[T]\n[s]\nb=2\n[U]\n", {{"S", "n", "1"}},
         "[S]\na=1\n[T]\n[s]\nb=2\nn=1\n[U]\n"},
        {"changed line keeps the file's spelling", "[Logging]\n  KeepLog = 1 ; x\n", {{"LOGGING", "keeplog", "0"}},
         "[Logging]\nKeepLog=0\n"},
        {"new names keep the first spelling", "",
         {{"Äpfel", "Öl", "y"}, {"äPFEL", "öL", "z"}, {"ÄPFEL", "Dat 1", "a"}, {"äpfel", "DAT 1", "b"}},
         "[Äpfel]\nÖl=z\nDat 1=b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument doc(c.text);
        // Every starting text is clean, so any difference in the output comes from the sets alone.
        EXPECT_FALSE(doc.damaged());
        for (const Set& s : c.sets)
            doc.set(s[0], s[1], s[2]);
        EXPECT_EQ(doc.serialize(), c.written);
        const IniDocument again(doc.serialize());
        EXPECT_FALSE(again.damaged());
        // The in-memory document is asked with the section upper-cased and the key lower-cased,
        // and the reread one with the names as set; equal results show the lookup ignores case
        // both before and after a round trip.
        for (const Set& s : c.sets)
            EXPECT_EQ(doc.value(s[0].toUpper(), s[1].toLower(), kAbsent), again.value(s[0], s[1], kAbsent));
    }
}

// A hand-edited file with a byte order mark, CRLF line ends, comments and one section under three
// spellings, read clean and changed in place.
TEST(IniDocument, HandEditedTextIsReadAndItsUntouchedLinesKept)
{
    // Adjacent literals split "bad\xE9" from "byte" so the hex escape stops at E9 and does not
    // take the following b as a hex digit.
    IniDocument doc("\xEF\xBB\xBF; written by hand\r\n"
                    "[Connection]\r\n"
                    "  entrynam = My ISP  \r\n"
                    "login=joe\r\n"
                    "passw=\"p\\x41ss\"  ; sealed later\r\n"
                    "\r\n"
                    "# the log\r\n"
                    "[logging] ; records\r\n"
                    "dat 1=01-02-2024\r\n"
                    "tim 1=bad\xE9" "byte\r\n"
                    "[LOGGING]\r\n"
                    "uni 1= 3");
    const QString c = QStringLiteral("Connection");
    EXPECT_EQ(doc.value(c, QStringLiteral("entrynam"), {}), QStringLiteral("My ISP"));
    // Inside quotes \x41 is read as the byte A; the trailing comment after the closing quote is
    // not part of the value.
    EXPECT_EQ(doc.value(c, QStringLiteral("passw"), {}), QStringLiteral("pAss"));
    // The stray 0xE9 byte reads as U+DCE9, which is 0xDC00 plus the byte, so the value can be
    // written back byte for byte.
    EXPECT_EQ(doc.value(QStringLiteral("Logging"), QStringLiteral("tim 1"), {}),
              QStringLiteral("bad") + QChar(char16_t(0xDCE9)) + QStringLiteral("byte"));
    // Blanks after = are trimmed, and the last line reads even without a line end.
    EXPECT_EQ(doc.value(QStringLiteral("Logging"), QStringLiteral("uni 1"), {}), QStringLiteral("3"));
    // Repeating a section header is not damage; [logging] and [LOGGING] both add keys to the
    // Logging section.
    EXPECT_FALSE(doc.damaged());

    // The new key goes after the last line of the section's last appearance, which is "uni 1= 3"
    // under [LOGGING], not under the first [logging].
    doc.set(QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1"));
    // login already exists under [Connection], so its line is rewritten in place with the file's
    // spelling "login", not "LOGIN".
    doc.set(QStringLiteral("connection"), QStringLiteral("LOGIN"), QStringLiteral("ann"));
    // Only the changed line is rebuilt. Every untouched line keeps its blanks, comments and the
    // raw E9 byte, and loses only its CR.
    EXPECT_EQ(doc.serialize(), QByteArray("\xEF\xBB\xBF; written by hand\n"
                                          "[Connection]\n"
                                          "  entrynam = My ISP  \n"
                                          "login=ann\n"
                                          "passw=\"p\\x41ss\"  ; sealed later\n"
                                          "\n"
                                          "# the log\n"
                                          "[logging] ; records\n"
                                          "dat 1=01-02-2024\n"
                                          "tim 1=bad\xE9" "byte\n"
                                          "[LOGGING]\n"
                                          "uni 1= 3\n"
                                          "keeplog=1\n"));
}

// Names compare by Unicode case folding, which is more than lower case: a
// final sigma and a capital one are the same letter.
TEST(IniDocument, NamesCompareByCaseFolding)
{
    // Whether asking with the second spelling must find the value set under the first.
    const struct {
        QString written, asked;
        bool same;
    } cases[] = {
        {"Logging", "LOGGING", true},
        {"Äpfel", "äPFEL", true},
        {QStringLiteral("ΟΔΟΣ"), QStringLiteral("οδος"), true},
        {"dat 1", "dat  1", false},
        {"a", "á", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString() + " / " + c.asked.toStdString());
        IniDocument doc;
        // The same text is used as the section and the key, so one case checks both kinds of name.
        doc.set(c.written, c.written, QStringLiteral("v"));
        EXPECT_EQ(doc.value(c.asked, c.asked, kAbsent), c.same ? QStringLiteral("v") : kAbsent);
        // Read from a file, the same.
        const IniDocument read(doc.serialize());
        EXPECT_EQ(read.value(c.asked, c.asked, kAbsent), c.same ? QStringLiteral("v") : kAbsent);
    }
}

// Names and values that need quotes or escapes stand in the text as shown
// and read back exactly.
TEST(IniDocument, AwkwardNamesAndValuesRoundTrip)
{
    // U+DCE9 and U+DCFF stand for the raw bytes E9 and FF, which must come back as \x escapes
    // inside quotes.
    const QString notUtf8 = QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QChar(char16_t(0xDCFF));
    struct Case {
        QString key;
        QString value;
        // Compared against whole lines of the output, so any extra blank, quote or escape fails
        // the case.
        QByteArray line; // as it must stand in the text
    } cases[] = {
        {"flag", " 1", "flag=\" 1\""},
        {"trail", "1 ", "trail=\"1 \""},
        {"tabbed", "\t1", "tabbed=\"\\t1\""},
        {"empty", "", "empty="},
        {"eq", "a=b", "eq=a=b"},
        {"brackets", "[x]", "brackets=[x]"},
        {"semi", ";c", "semi=;c"},
        {"hash", "#d", "hash=#d"},
        {"quoted", "\"q\"", "quoted=\"\\\"q\\\"\""},
        {"quotes", "say \"hi\"", "quotes=\"say \\\"hi\\\"\""},
        {"backslash", "C:\\dir", "backslash=\"C:\\\\dir\""},
        {"newline", "two\nlines", "newline=\"two\\nlines\""},
        {"tab", "a\tb", "tab=\"a\\tb\""},
        {"controls", QStringLiteral("\r\x01\u0085"), "controls=\"\\x0D\\x01\\xC2\\x85\""},
        {"nul", QString(QChar(0)), "nul=\"\\x00\""},
        {"unicode", "Grüße € 😀", "unicode=Grüße € 😀"},
        {"bytes", notUtf8, "bytes=\"caf\\xE9\\xFF\""},
        {"dat 1", "05-06-2024", "dat 1=05-06-2024"},
        {"a=b", "v", "\"a=b\"=v"},
        {"[k", "v", "\"[k\"=v"},
        {";k", "v", "\";k\"=v"},
        {"#k", "v", "\"#k\"=v"},
        {" k", "v", "\" k\"=v"},
        {"\"k", "v", "\"\\\"k\"=v"},
        {"k]", "v", "k]=v"},
        {"k\\", "v", "\"k\\\\\"=v"},
    };
    IniDocument doc;
    for (const Case& c : cases)
        doc.set(QStringLiteral("S"), c.key, c.value);
    // Section names with ] or with blanks at either end must be quoted in their header, checked
    // below as ["a]b"] and [" t "].
    doc.set(QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v"));
    doc.set(QStringLiteral(" t "), QStringLiteral("k"), QStringLiteral("v"));

    const QByteArray text = doc.serialize();
    // Splitting on \n gives the exact lines, so contains() tests each line's full spelling.
    const QList<QByteArray> lines = text.split('\n');
    const IniDocument read(text);
    EXPECT_FALSE(read.damaged()) << text.constData();
    for (const Case& c : cases) {
        EXPECT_EQ(read.value(QStringLiteral("S"), c.key, kAbsent), c.value) << c.line.constData();
        EXPECT_TRUE(lines.contains(c.line)) << c.line.constData() << "\nin:\n" << text.constData();
    }
    EXPECT_TRUE(lines.contains("[\"a]b\"]")) << text.constData();
    EXPECT_TRUE(lines.contains("[\" t \"]")) << text.constData();
    EXPECT_EQ(read.value(QStringLiteral("a]b"), QStringLiteral("k"), {}), QStringLiteral("v"));
    EXPECT_EQ(read.value(QStringLiteral(" t "), QStringLiteral("k"), {}), QStringLiteral("v"));
}

// A text of kMaxLines lines is read; one line more and nothing is kept.
TEST(IniDocument, LineLimit)
{
    // The header plus kMaxLines - 1 key lines makes exactly kMaxLines lines.
    QByteArray text = "[S]\n";
    for (int i = 1; i < IniDocument::kMaxLines; ++i)
        text += "k" + QByteArray::number(i) + "=v\n";
    const struct {
        const char* what;
        QByteArray text;
        bool tooLong;
    } cases[] = {
        {"at the limit", text, false},
        {"at the limit, last line without its end", text.chopped(1), false},
        {"one line more", text + "x=1", true},
        {"one empty line more", text + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniDocument doc(c.text);
        EXPECT_EQ(doc.tooLong(), c.tooLong);
        // Over the limit, nothing is parsed, not even k1 on the second line.
        EXPECT_EQ(doc.value(QStringLiteral("S"), QStringLiteral("k1"), kAbsent), c.tooLong ? kAbsent : QStringLiteral("v"));
        EXPECT_EQ(doc.source().isEmpty(), c.tooLong) << "a text too long is not held";
    }
}

// Bytes become text and back unchanged, whatever they are; a byte that does
// not belong to a valid UTF-8 sequence stands as U+DC80..U+DCFF.
TEST(IniDocument, BytesThatAreNotUtf8SurviveAsText)
{
    // Each case is a byte string and the text it must decode to.
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"two-byte", "\xC3\xA9", QStringLiteral("é")},
        {"four-byte", "\xF0\x9F\x98\x80", QStringLiteral("😀")},
        {"lone continuation", "a\x80z", units({u'a', 0xDC80, u'z'})},
        {"overlong NUL", "\xC0\x80", units({0xDCC0, 0xDC80})},
        {"overlong three-byte", "\xE0\x80\xAF", units({0xDCE0, 0xDC80, 0xDCAF})},
        {"encoded surrogate", "\xED\xA0\x80", units({0xDCED, 0xDCA0, 0xDC80})},
        {"past U+10FFFF", "\xF4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"lead byte that never starts one", "\xF5\x80", units({0xDCF5, 0xDC80})},
        {"cut short", "\xE2\x82" "A", units({0xDCE2, 0xDC82, u'A'})},
        {"cut short at the end", "\xF0\x9F\x98", units({0xDCF0, 0xDC9F, 0xDC98})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileio::bytesText(c.bytes), c.text);
        // textBytes must reverse bytesText exactly, turning each U+DC80..U+DCFF back into its
        // single byte.
        EXPECT_EQ(fileio::textBytes(c.text), c.bytes);
        // And as a value in a text, raw and quoted.
        const IniDocument raw("[S]\nk=" + c.bytes + "\n");
        EXPECT_EQ(raw.value(QStringLiteral("S"), QStringLiteral("k"), kAbsent), c.text);
        IniDocument doc;
        // Written through set(), the same text must survive quoting and a reread back to the same
        // bytes.
        doc.set(QStringLiteral("S"), QStringLiteral("k"), c.text);
        EXPECT_EQ(fileio::textBytes(IniDocument(doc.serialize()).value(QStringLiteral("S"), QStringLiteral("k"), {})),
                  c.bytes);
    }
    // A lone surrogate that stands for no byte has none to go back to.
    EXPECT_EQ(fileio::textBytes(units({u'a', 0xD800, u'b'})), QByteArray("a\xEF\xBF\xBD" "b"));
}
