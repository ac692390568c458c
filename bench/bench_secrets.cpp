// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What checking the administrator's password costs at the cost the program
// uses (Argon2id, libsodium's interactive limits), and hashing a new one.
#include "storage/sodiumsecrets.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using korrin::SodiumSecrets;

const QString kPassword = QStringLiteral("correct horse battery");

// Hashes kPassword once, outside the timed loop, so each iteration times only verifyPassword. If
// the answer differs from right, the run is marked as an error instead of timing a broken check.
void verify(benchmark::State& state, bool right)
{
    // QTemporaryDir removes the folder given to SodiumSecrets when this function returns.
    QTemporaryDir keys;
    SodiumSecrets secrets(SodiumSecrets::interactiveCost(), keys.path());
    const QString stored = secrets.hashPassword(kPassword);
    const QString answer = right ? kPassword : QStringLiteral("wrong horse battery");
    for (auto _ : state) {
        const bool ok = secrets.verifyPassword(answer, stored);
        if (ok != right)
            state.SkipWithError("verify gave the wrong answer");
        // Keeps the compiler from dropping a call whose result is otherwise unused.
        benchmark::DoNotOptimize(ok);
    }
}

void BM_VerifyRightPassword(benchmark::State& state) { verify(state, true); }
void BM_VerifyWrongPassword(benchmark::State& state) { verify(state, false); }

// Each iteration hashes the same password anew; its output is not checked.
void BM_HashPassword(benchmark::State& state)
{
    QTemporaryDir keys;
    SodiumSecrets secrets(SodiumSecrets::interactiveCost(), keys.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(secrets.hashPassword(kPassword));
}

} // namespace

// Wall time, with at least two seconds per benchmark, so a slow hash still runs enough iterations
// for a steady figure.
BENCHMARK(BM_VerifyRightPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VerifyWrongPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
