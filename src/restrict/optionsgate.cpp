// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "restrict/optionsgate.h"

#include "platform/uihost.h"
#include "rules/settingskeys.h"
#include "storage/secrets.h"
#include "storage/settingsstore.h"
#include "storage/wipe.h"

namespace korrin {

// When pwordopt reads off (its leading-number value is 0, as a FlagNotZero key), no password is
// asked and the options open at once.
bool optionsGateAllows(Platform& platform, QWidget* parent)
{
    if (!keys::readOn(platform.store, keys::pwordopt))
        return true;

    QString answer = platform.ui.askPassword(
        parent, QStringLiteral("Please Enter the Administrator's password to access options :"), QStringLiteral("Veltamo"));
    const QString adminpass = keys::read(platform.store, keys::adminpass);
    // The typed answer is checked against the stored adminpass record through the platform's
    // secrets, never compared as plain text here.
    const bool ok = platform.secrets.verifyPassword(answer, adminpass);
    // The typed text is wiped as soon as it has been checked, whether it matched or not, before
    // any message is shown.
    wipeText(answer);
    if (!ok) {
        platform.ui.message(parent, QStringLiteral("Sorry, the password entered is not valid. Options have been disabled."),
                            QStringLiteral("Error"), BoxIcon::Error);
        return false;
    }
    return true;
}

} // namespace korrin
