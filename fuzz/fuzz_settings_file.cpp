// Any bytes as settings.ini, or behind a settings.ini that links to them:
// reading never fails, a batch written over them
// reads back exactly (from the same store and from a fresh one), leaves every
// other value as it was, and the file it leaves parses clean and is stable
// under the same batch again.
#include "storage/filestore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <unistd.h>

using namespace korrin;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "settings file: %s\n", what);
        std::abort();
    }
}

QString tempBase()
{
    const QByteArray env = qgetenv("TMPDIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // Every write ends in fsync; memory-backed storage keeps the fuzzer fast.
    return ::access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm") : QStringLiteral("/tmp");
}

QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int damagedCopies(const QString& folder)
{
    return int(QDir(folder).entryList({QStringLiteral("settings.ini.damaged-*")}, QDir::Files).size());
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
    static const QString base = tempBase();
    QByteArray tmpl = QFile::encodeName(base) + "/korrin-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "cannot make a temporary folder");
    const QString dir = QFile::decodeName(tmpl);
    const QString folder = dir + QStringLiteral("/kandrel");
    const QString file = folder + QStringLiteral("/settings.ini");
    QDir().mkpath(folder);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Every other input stands behind a link to a file in another folder, as
    // in a dotfiles setup: read through it, and written at its target.
    const bool linked = std::hash<std::string_view>{}(std::string_view(bytes.data(), size_t(size))) & 1;
    const QString target = linked ? dir + QStringLiteral("/dotfiles/korrin.ini") : file;
    QDir().mkpath(QFileInfo(target).path());
    {
        QFile f(target);
        check(f.open(QIODevice::WriteOnly), "cannot write the input");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (linked)
        check(QFile::link(target, file), "cannot link the input");

    // Names from the file first; a few awkward ones of our own after them.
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

    std::mt19937 rng(uint32_t(std::hash<std::string_view>{}(std::string_view(bytes.data(), size_t(size)))));
    auto pick = [&](const QStringList& l) { return l[int(rng() % uint32_t(l.size()))]; };

    const QString absent = QStringLiteral("\x01<absent>");
    FileSettingsStore store(dir);
    store.setNotice([](const QString&) {});
    QHash<Address, QString> before;
    QStringList values{QString(), QStringLiteral(" 1"), QStringLiteral("x\\y"), QStringLiteral("\"q\""),
                       QStringLiteral("two\nlines"), QStringLiteral("t\tab"), QStringLiteral("\xfc"),
                       QStringLiteral("; not a comment"), QString(QChar(0)), QStringLiteral("\r")};
    for (const QString& s : sections)
        for (const QString& k : keys) {
            const QString v = store.read(kApp, s, k, absent);
            before.insert(folded(s, k), v);
            if (v != absent)
                values << v; // may hold bytes that are not UTF-8
        }

    QList<SettingsStore::Write> writes;
    QHash<Address, QString> expected = before;
    const int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
        const SettingsStore::Write w{pick(sections), pick(keys), pick(values)};
        writes.append(w);
        expected.insert(folded(w.section, w.key), w.value);
    }
    try {
        store.writeBatch(kApp, writes);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        check(false, "the batch was refused");
    }
    const int damaged = damagedCopies(folder);
    check(damaged <= 1, "more than one damaged copy");

    FileSettingsStore fresh(dir);
    fresh.setNotice([](const QString&) {});
    for (const QString& s : sections)
        for (const QString& k : keys) {
            const QString want = expected.value(folded(s, k));
            check(store.read(kApp, s, k, absent) == want, "the writing store reads back something else");
            check(fresh.read(kApp, s, k, absent) == want, "a fresh store reads back something else");
        }

    // What the store writes it reads as sound, and the same batch again
    // changes nothing.
    if (linked) {
        check(QFileInfo(file).isSymLink(), "the link was replaced");
        check(QDir(dir + QStringLiteral("/dotfiles")).entryList(QDir::Files | QDir::Hidden).size() == 1,
              "a temporary file was left beside the target");
    }
    const QByteArray written = slurp(file);
    fresh.writeBatch(kApp, writes);
    check(damagedCopies(folder) == damaged, "the store's own file was taken as damaged");
    check(slurp(file) == written, "the same batch again changed the file");

    QDir(dir).removeRecursively();
    return 0;
}
