// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The version block of a library: NUL-separated key/value texts in an ELF note
// (owner "VERINFO", type 1), readable from the file without loading it. A library
// whose block has the key "OLESelfRegister" registers itself through its
// DllRegisterServer and DllUnregisterServer entry points.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace com {

constexpr char kVersionNoteOwner[] = "VERINFO";
constexpr uint32_t kVersionNoteType = 1;

struct VersionInfo {
    std::map<std::string, std::string> values;
    bool selfRegister() const { return values.count("OLESelfRegister") != 0; }
};

// Reads the block from a shared library built for this machine. Gives nothing,
// with a reason, for a file that is not such a library or has no block.
inline std::optional<VersionInfo> readVersionInfo(const std::string& path, std::string* why)
{
    auto fail = [&](const char* reason) -> std::optional<VersionInfo> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return fail("the file cannot be opened");
    f.seekg(0, std::ios::end);
    const auto fileSize = uint64_t(f.tellg());
    auto readAt = [&](uint64_t off, void* dst, uint64_t n) {
        if (off > fileSize || n > fileSize - off)
            return false;
        f.seekg(std::streamoff(off));
        return bool(f.read(static_cast<char*>(dst), std::streamsize(n)));
    };

    Elf64_Ehdr eh;
    if (!readAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return fail("it is not an ELF file");
#if defined(__x86_64__)
    constexpr uint16_t machine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr uint16_t machine = EM_AARCH64;
#else
    constexpr uint16_t machine = EM_NONE;
#endif
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != machine)
        return fail("it is built for another kind of machine");
    if (eh.e_type != ET_DYN)
        return fail("it is not a shared library");
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096)
        return fail("it has no readable sections");

    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!readAt(eh.e_shoff + uint64_t(i) * sizeof sh, &sh, sizeof sh))
            return fail("its section table is damaged");
        if (sh.sh_type != SHT_NOTE || sh.sh_size > (1u << 20))
            continue;
        std::vector<char> notes(sh.sh_size);
        if (!readAt(sh.sh_offset, notes.data(), notes.size()))
            return fail("a note section is damaged");
        size_t pos = 0;
        auto align4 = [](uint64_t n) { return (n + 3) & ~uint64_t(3); };
        while (pos + sizeof(Elf64_Nhdr) <= notes.size()) {
            Elf64_Nhdr nh;
            std::memcpy(&nh, notes.data() + pos, sizeof nh);
            pos += sizeof nh;
            const uint64_t nameEnd = pos + align4(nh.n_namesz);
            const uint64_t descEnd = nameEnd + align4(nh.n_descsz);
            if (nameEnd > notes.size() || nameEnd + nh.n_descsz > notes.size())
                break;
            const bool ours = nh.n_type == kVersionNoteType && nh.n_namesz == sizeof kVersionNoteOwner
                && std::memcmp(notes.data() + pos, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0;
            if (ours) {
                VersionInfo info;
                const char* d = notes.data() + nameEnd;
                std::vector<std::string> parts;
                std::string cur;
                for (uint32_t k = 0; k < nh.n_descsz; ++k) {
                    if (d[k] == '\0') {
                        parts.push_back(cur);
                        cur.clear();
                    } else {
                        cur += d[k];
                    }
                }
                for (size_t k = 0; k + 1 < parts.size(); k += 2)
                    info.values[parts[k]] = parts[k + 1];
                return info;
            }
            pos = size_t(std::min<uint64_t>(descEnd, notes.size()));
        }
    }
    return fail("it carries no version block");
}

} // namespace com
