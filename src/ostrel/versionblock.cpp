// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The library's version block, kept as an ELF note so that a host can read it
// from the file without loading the library.
#include "com/versioninfo.h"

#include <cstdint>

namespace {

#define OSTREL_VERSION_BLOCK                                        \
    "CompanyName\0Ostrel\0"                                          \
    "FileDescription\0Ostrel tray icon control\0"                    \
    "Comments\0Control for adding Icons to the system tray.\0"       \
    "FileVersion\0" "1.00.3722\0"                                    \
    "ProductName\0Ostrel\0"                                          \
    "ProductVersion\0" "1.00.3722\0"                                 \
    "OriginalFilename\0libOstrel.so\0"                               \
    "OLESelfRegister\0"                                              \
    "\0"

struct VersionNote {
    uint32_t namesz;
    uint32_t descsz;
    uint32_t type;
    char name[8];
    char desc[(sizeof(OSTREL_VERSION_BLOCK) + 3) & ~size_t(3)];
};
static_assert(sizeof(com::kVersionNoteOwner) == 8);

[[gnu::used, gnu::section(".note.verinfo"), gnu::aligned(4)]]
const VersionNote versionNote = {
    sizeof(com::kVersionNoteOwner),
    sizeof(OSTREL_VERSION_BLOCK) - 1,
    com::kVersionNoteType,
    "VERINFO",
    OSTREL_VERSION_BLOCK,
};

} // namespace
