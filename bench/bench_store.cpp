// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Cost of the settings file on the paths the program takes most: rewriting the
// whole connection log (31 records of three keys, one batch) and reading a
// screenful of settings.
#include "storage/filestore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using korrin::FileSettingsStore;
using korrin::kApp;
using Writes = QList<korrin::SettingsStore::Write>;

QString folder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// The full set of settings plus a log of 30 records.
void fill(FileSettingsStore& store)
{
    const QString c = QStringLiteral("Connection"), ch = QStringLiteral("Charges");
    const QString r = QStringLiteral("Restrictions");
    Writes w = {
        {c, "entrynam", "MyConnection"}, {c, "phon", "0"}, {c, "login", "joe"},
        {c, "passw", "enc1:3q2+7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {c, "domain", "0"}, {c, "contim", "3"}, {c, "warntim", "45"}, {c, "dat", "05-06-2024"},
        {c, "conect", " 12"},
        {ch, "StdCharge", "10"}, {ch, "RedCharge", "10"}, {ch, "Currency", "Pence"}, {ch, "RedOn", " 1"},
        {ch, "RedWeek", " 0"}, {ch, "RedStart", "18:00"}, {ch, "RedEnd", "8:00"}, {ch, "RedConint", "15"},
        {ch, "StdConint", "3"},
        {"Logging", "keeplog", "1"},
        {r, "adminpass", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA"},
        {r, "unitlimit", "-"}, {r, "onlyred", "0"}, {r, "pwordopt", "0"},
    };
    for (int n = 1; n <= 30; ++n) {
        w.append({"logging", "dat " + QString::number(n), "05-06-2024"});
        w.append({"logging", "tim " + QString::number(n), "18:04:33"});
        w.append({"logging", "uni " + QString::number(n), " 3"});
    }
    store.writeBatch(kApp, w);
}

FileSettingsStore& prepared()
{
    static FileSettingsStore store(folder());
    static const bool done = (fill(store), true);
    (void)done;
    return store;
}

Writes logRewrite(int round)
{
    Writes w;
    w.reserve(93);
    const QString units = QStringLiteral(" %1").arg(round % 9 + 1);
    for (int n = 1; n <= 31; ++n) {
        w.append({"logging", "dat " + QString::number(n), "05-06-2024"});
        w.append({"logging", "tim " + QString::number(n), "18:04:33"});
        w.append({"logging", "uni " + QString::number(n), units});
    }
    return w;
}

const char* const kReadKeys[20][2] = {
    {"Connection", "entrynam"}, {"Connection", "phon"},      {"Connection", "login"},
    {"Connection", "passw"},    {"Connection", "domain"},    {"Connection", "contim"},
    {"Connection", "warntim"},  {"Connection", "dat"},       {"Connection", "conect"},
    {"Charges", "StdCharge"},   {"Charges", "RedCharge"},    {"Charges", "Currency"},
    {"Charges", "RedOn"},       {"Charges", "RedWeek"},      {"Charges", "RedStart"},
    {"Charges", "RedEnd"},      {"Charges", "RedConint"},    {"Charges", "StdConint"},
    {"Logging", "keeplog"},     {"Restrictions", "unitlimit"},
};

void read20(const FileSettingsStore& store)
{
    for (const auto& k : kReadKeys)
        benchmark::DoNotOptimize(store.read(kApp, QLatin1String(k[0]), QLatin1String(k[1]), QString()));
}

void BM_LogRewriteOneBatch(benchmark::State& state)
{
    FileSettingsStore& store = prepared();
    const int before = store.replaces();
    int round = 0;
    for (auto _ : state)
        store.writeBatch(kApp, logRewrite(++round));
    state.counters["file_replaces_per_batch"] =
        benchmark::Counter(double(store.replaces() - before) / double(state.iterations()));
}
BENCHMARK(BM_LogRewriteOneBatch)->Unit(benchmark::kMicrosecond);

// For comparison: the same 93 values written one at a time.
void BM_LogRewriteKeyByKey(benchmark::State& state)
{
    FileSettingsStore& store = prepared();
    int round = 0;
    for (auto _ : state)
        for (const auto& w : logRewrite(++round))
            store.write(kApp, w.section, w.key, w.value);
}
BENCHMARK(BM_LogRewriteKeyByKey)->Unit(benchmark::kMillisecond);

// The file is unchanged since the last read: no parse.
void BM_Read20KeysUnchangedFile(benchmark::State& state)
{
    const FileSettingsStore& store = prepared();
    read20(store);
    for (auto _ : state)
        read20(store);
}
BENCHMARK(BM_Read20KeysUnchangedFile)->Unit(benchmark::kMicrosecond);

// A new store each time: the file is read and parsed once per 20 keys, as after
// another program has written it.
void BM_Read20KeysFreshFile(benchmark::State& state)
{
    prepared();
    for (auto _ : state) {
        const FileSettingsStore store(folder());
        read20(store);
    }
}
BENCHMARK(BM_Read20KeysFreshFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
