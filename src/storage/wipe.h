// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QByteArray>
#include <QString>

namespace korrin {

// Overwrites the characters of a secret in place before it is dropped, unless
// another QString shares them (then they are not its to wipe), and leaves it
// empty. Best effort: copies that Qt made on the way here are beyond reach.
void wipeText(QString& text);
// The same for bytes, such as a password on its way to another program.
void wipeBytes(QByteArray& bytes);

} // namespace korrin
