// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "storage/secrets.h"
#include "storage/settingsstore.h"

#include <QString>
#include <cstddef>

namespace korrin {

class BackgroundSync;

// Raised when a secret cannot be put into its stored form (no key can be made,
// the key file is damaged, hashing ran out of memory). A StoreError, so that a
// save that fails on it fails like a refused write, and nothing is stored in clear.
struct SecretsError : StoreError {
    using StoreError::StoreError;
};

// The dial password is sealed with XSalsa20-Poly1305 under a random 32-byte key
// private to the user, kept in <data>/kandrel/secret.key where <data> is
// ${XDG_DATA_HOME:-$HOME/.local/share} unless a folder is given. A sealed value
// is "enc1:" followed by base64 of nonce and ciphertext. Anything that begins
// with "enc1:" is taken as sealed: if it does not open, the password is empty,
// so sealed text never passes for a password. A clear password from an older
// version that happens to begin with "enc1:" therefore has to be typed again.
//
// The key file is used only when it is a plain file of this user (a link, a
// pipe, a folder or another user's file is refused); it and its folder are
// narrowed to 0600 and 0700. A sealed password that cannot be opened is told
// to the user once. A key that is there but cannot be used is never written
// over: the next protect() moves it to secret.key.damaged-<time> and makes a
// new one.
//
// The administrator password is hashed with Argon2id ("$argon2id$..." text).
class SodiumSecrets : public Secrets {
public:
    struct Cost {
        unsigned long long opslimit;
        std::size_t memlimit;
    };
    static Cost interactiveCost();
    // The cheapest the library allows; for tests only.
    static Cost minimumCost();

    explicit SodiumSecrets(Cost cost = interactiveCost(), const QString& keyFolder = QString());

    // Creates the key on first use. Throws SecretsError rather than return
    // anything that would store the password in clear.
    QString protect(const QString& clear) override;
    // Never creates the key.
    QString unprotect(const QString& stored) override;
    // Throws SecretsError if the hash cannot be made.
    QString hashPassword(const QString& password) override;
    bool verifyPassword(const QString& answer, const QString& stored) override;

    QString keyPath() const;
    // Where a new key is made durable: by default before protect() returns.
    // Given a BackgroundSync, on its thread instead; whatever saves a sealed
    // value must then flush it before that value is made durable, or a
    // power cut could keep the value and lose its key.
    void setKeySync(BackgroundSync* sync) { keySync_ = sync; }
    // Told once per problem with the key; by default the text goes to
    // standard error.
    void setNotice(NoticeSink notice) { tell_.setSink(std::move(notice)); }

    static constexpr const char* kMarker = "enc1:";
    static constexpr const char* kHashPrefix = "$argon2id$";

private:
    Cost cost_;
    QString folder_;
    NoticeOnce tell_;
    BackgroundSync* keySync_ = nullptr;
};

} // namespace korrin
