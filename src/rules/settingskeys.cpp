// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/settingskeys.h"

#include <QtGlobal>

#include "platform/textrules.h"

namespace korrin::keys {

namespace {
QString text(const char* s)
{
    // An empty default reads as a null text, as the readers always had it.
    return s && *s ? QString::fromLatin1(s) : QString();
}
} // namespace

QString NumberedKey::name(int n) const
{
    // Example: prefix "dat" and n 3 give "dat 3".
    return QString::fromLatin1(prefix) + u' ' + QString::number(n);
}

QString read(const SettingsStore& store, const Key& key)
{
    // Only keys with a stored default may use this form; dat has none and must be read with the
    // caller's default.
    Q_ASSERT_X(key.def, key.name, "a key without a stored default is read with the reader's");
    return read(store, key, text(key.def));
}

QString read(const SettingsStore& store, const Key& key, const QString& def)
{
    // Section and name are taken as Latin-1 and read under kApp, with the default given.
    return store.read(kApp, text(key.section), text(key.name), def);
}

QString read(const SettingsStore& store, const NumberedKey& key, int n)
{
    // Every key of a numbered family shares the one default.
    return store.read(kApp, text(key.section), key.name(n), text(key.def));
}

SettingsStore::Write writeOf(const Key& key, const QString& value)
{
    return {text(key.section), text(key.name), value};
}

SettingsStore::Write writeOf(const NumberedKey& key, int n, const QString& value)
{
    return {text(key.section), key.name(n), value};
}

bool isOn(const Key& flag, const QString& value)
{
    Q_ASSERT_X(flag.reading == Reading::FlagIsOne || flag.reading == Reading::FlagNotZero, flag.name,
               "not a flag");
    const double v = leadingNumber(value);
    // FlagNotZero reads "2" as on; FlagIsOne takes only the value 1, so "1.0" is on and "2" is
    // off.
    return flag.reading == Reading::FlagNotZero ? v != 0 : v == 1;
}

bool readOn(const SettingsStore& store, const Key& flag)
{
    return isOn(flag, read(store, flag));
}

} // namespace korrin::keys
