// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QString>

namespace korrin {

// Protects the dial password for the current user and hashes the administrator
// password. Clear values written by earlier versions stay readable.
class Secrets {
public:
    virtual ~Secrets() = default;
    // Empty text stays empty.
    virtual QString protect(const QString& clear) = 0;
    // A value without the protected marker is a legacy clear password and comes
    // back unchanged; a protected value that cannot be opened gives empty text.
    virtual QString unprotect(const QString& stored) = 0;
    // A salted hash with a fresh salt, as text that a clear password never looks like.
    virtual QString hashPassword(const QString& password) = 0;
    // Empty stored value: only an empty answer verifies. Hashed: by the hash.
    // Anything else: a legacy clear password, compared exactly.
    virtual bool verifyPassword(const QString& answer, const QString& stored) = 0;
};

} // namespace korrin
