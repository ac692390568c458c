// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as the text of settings.ini, parsed in memory as the store parses
// what it reads: parsing never fails, a batch written over the text reads
// back exactly (from the same document and from the text it gives), leaves
// every other value as it was, and the text it gives parses clean and is
// stable under the same batch again.
#include "storage/inifile.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

using namespace korrin;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "settings file: %s\n", what);
        std::abort();
    }
}

using Address = QPair<QString, QString>;
Address folded(const QString& section, const QString& key)
{
    return {section.toCaseFolded(), key.toCaseFolded()};
}

// Section and key names as a hand-written file would spell them, so that
// writes often meet existing lines.
void harvest(QByteArrayView bytes, QStringList& sections, QStringList& keys)
{
    for (const QByteArray& line : bytes.toByteArray().split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            sections << QString::fromUtf8(t.mid(1, close < 0 ? -1 : close - 1)).trimmed();
        } else if (const qsizetype eq = t.indexOf('='); eq >= 0) {
            keys << QString::fromUtf8(t.first(eq)).trimmed();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Names from the text first; a few awkward ones of our own after them.
    QStringList sections, keys;
    harvest(bytes, sections, keys);
    sections << QStringLiteral("Connection") << QStringLiteral("logging") << QStringLiteral(" spaced ")
             << QStringLiteral("a]b") << QStringLiteral("\"q") << QString();
    keys << QStringLiteral("login") << QStringLiteral("dat 1") << QStringLiteral("a=b") << QStringLiteral("[k")
         << QStringLiteral(";c") << QStringLiteral("#h") << QStringLiteral(" k ") << QStringLiteral("\"k\"")
         << QString() << QStringLiteral("\xe9t\xe9");
    sections.removeDuplicates();
    keys.removeDuplicates();
    // Every pair is read several times; more would only slow the fuzzer down.
    sections = sections.mid(0, 10);
    keys = keys.mid(0, 14);

    std::mt19937 rng(uint32_t(std::hash<std::string_view>{}(std::string_view(bytes.constData(), size))));
    auto pick = [&](const QStringList& l) { return l[int(rng() % uint32_t(l.size()))]; };

    const QString absent = QStringLiteral("\x01<absent>");
    IniDocument doc(bytes);
    // The store starts afresh from a text it cannot use at all.
    if (doc.tooLong())
        doc = IniDocument();
    QHash<Address, QString> before;
    QStringList values{QString(), QStringLiteral(" 1"), QStringLiteral("x\\y"), QStringLiteral("\"q\""),
                       QStringLiteral("two\nlines"), QStringLiteral("t\tab"), QStringLiteral("\xfc"),
                       QStringLiteral("; not a comment"), QString(QChar(0)), QStringLiteral("\r")};
    for (const QString& s : sections)
        for (const QString& k : keys) {
            const QString v = doc.value(s, k, absent);
            before.insert(folded(s, k), v);
            if (v != absent)
                values << v; // may hold bytes that are not UTF-8
        }

    QList<std::array<QString, 3>> writes;
    QHash<Address, QString> expected = before;
    const int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
        const std::array<QString, 3> w{pick(sections), pick(keys), pick(values)};
        writes.append(w);
        expected.insert(folded(w[0], w[1]), w[2]);
        doc.set(w[0], w[1], w[2]);
    }
    const QByteArray written = doc.serialize();

    IniDocument fresh(written);
    check(!fresh.tooLong(), "the text written is too long to be read back");
    check(!fresh.damaged(), "the text written was taken as damaged");
    for (const QString& s : sections)
        for (const QString& k : keys) {
            const QString want = expected.value(folded(s, k));
            check(doc.value(s, k, absent) == want, "the document written to reads back something else");
            check(fresh.value(s, k, absent) == want, "the text written reads back something else");
        }

    // The same batch again changes nothing.
    for (const auto& w : writes)
        fresh.set(w[0], w[1], w[2]);
    check(fresh.serialize() == written, "the same batch again changed the text");
    return 0;
}
