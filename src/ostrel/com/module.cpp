// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "object.h"

namespace com::module {
namespace {
std::atomic<int> objects{0};
std::atomic<int> locks{0};
} // namespace

void objectCreated() { ++objects; }
void objectDestroyed() { --objects; }
void lock(bool on) { on ? ++locks : --locks; }
bool canUnload() { return objects == 0 && locks == 0; }

} // namespace com::module
