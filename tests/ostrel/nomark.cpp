// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A library with a version block but without the self-register mark; its
// DllRegisterServer leaves a file behind, so a test can tell it was called.
#include "com/versioninfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

#define NOMARK_BLOCK "FileVersion\0" "1.0\0"

struct Note {
    uint32_t namesz, descsz, type;
    char name[8];
    char desc[(sizeof(NOMARK_BLOCK) + 3) & ~size_t(3)];
};

[[gnu::used, gnu::section(".note.verinfo"), gnu::aligned(4)]]
const Note note = {8, sizeof(NOMARK_BLOCK) - 1, com::kVersionNoteType, "VERINFO", NOMARK_BLOCK};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer()
{
    const char* dir = std::getenv("XDG_DATA_HOME");
    if (FILE* f = std::fopen((std::string(dir ? dir : "/tmp") + "/nomark-was-called").c_str(), "w"))
        std::fclose(f);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(const void*, const void*, void**)
{
    return int32_t(0x80040111);
}
