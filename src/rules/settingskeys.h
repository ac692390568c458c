// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Every key the program keeps in the settings store, declared once: its
// section, its name, what it reads as when absent, and how its text is taken.
// Windows and rules name a key only through here.
#include <QString>

#include "storage/settingsstore.h"

namespace korrin::keys {

// How a key's text is taken.
enum class Reading {
    Text,        // whole, as stored
    Number,      // its leading-number value
    Date,        // mm-dd-yyyy, compared as text
    CheckState,  // its leading-number value, rounded, is a check box's state
    FlagIsOne,   // on when its leading-number value is 1 ("1", " 1", "1.0")
    FlagNotZero, // on when its leading-number value is not 0
};

struct Key {
    const char* section;
    const char* name;
    const char* def; // what an absent key reads as; nullptr: the reader knows it
    Reading reading;
};

// A family of keys numbered from 1: "dat 1", "dat 2", ...
struct NumberedKey {
    const char* section;
    const char* prefix;
    const char* def;
    Reading reading;

    QString name(int n) const;
};

// "Connection": how to dial, and the day's total.
// entrynam, phon and domain read "0" when that way of dialling is not chosen.
inline constexpr Key entrynam{"Connection", "entrynam", "MyConnection", Reading::Text};
inline constexpr Key phon{"Connection", "phon", "0", Reading::Text};
inline constexpr Key login{"Connection", "login", "", Reading::Text};
inline constexpr Key passw{"Connection", "passw", "", Reading::Text}; // sealed
inline constexpr Key domain{"Connection", "domain", "0", Reading::Text};
inline constexpr Key contim{"Connection", "contim", "15", Reading::Number};
// Off when its first character is "-".
inline constexpr Key warntim{"Connection", "warntim", "45", Reading::Text};
// Absent, it reads as today's date, which its reader passes.
inline constexpr Key dat{"Connection", "dat", nullptr, Reading::Date};
inline constexpr Key conect{"Connection", "conect", "0", Reading::Number};
// "auto", "pppd" or "networkmanager".
inline constexpr Key dialer{"Connection", "dialer", "auto", Reading::Text};

// "Charges": the tariff.
inline constexpr Key stdCharge{"Charges", "StdCharge", "10", Reading::Number};
inline constexpr Key redCharge{"Charges", "RedCharge", "10", Reading::Number};
inline constexpr Key currency{"Charges", "Currency", "Pence", Reading::Text};
inline constexpr Key redOn{"Charges", "RedOn", "0", Reading::CheckState};
inline constexpr Key redWeek{"Charges", "RedWeek", "0", Reading::CheckState};
inline constexpr Key redStart{"Charges", "RedStart", "18:00", Reading::Text};
inline constexpr Key redEnd{"Charges", "RedEnd", "8:00", Reading::Text};
inline constexpr Key redConint{"Charges", "RedConint", "15", Reading::Number};
inline constexpr Key stdConint{"Charges", "StdConint", "3", Reading::Number};
inline constexpr Key holidays{"Charges", "holidays", "", Reading::Text};

// "Logging": the keep-log flag. The log's records lie in the same section,
// written "logging"; names compare without regard to case.
inline constexpr Key keeplog{"Logging", "keeplog", "1", Reading::FlagIsOne};
inline constexpr NumberedKey logDate{"logging", "dat", "-", Reading::Text};
inline constexpr NumberedKey logTime{"logging", "tim", "-", Reading::Text};
inline constexpr NumberedKey logUnits{"logging", "uni", "-", Reading::Text};

// "Restrictions": what an administrator set.
inline constexpr Key adminpass{"Restrictions", "adminpass", "", Reading::Text}; // hashed
// "-" exactly: no limit; otherwise its leading-number value.
inline constexpr Key unitlimit{"Restrictions", "unitlimit", "-", Reading::Number};
inline constexpr Key onlyred{"Restrictions", "onlyred", "0", Reading::FlagIsOne};
// The window's box and the gate both take this one reading, so the box is
// never ticked while the options open without a password.
inline constexpr Key pwordopt{"Restrictions", "pwordopt", "0", Reading::FlagNotZero};

// "Data": the data plan, hand-editable. No plan while allowance is empty;
// every value is checked by readDataPlan (rules/dataplan.h), not here.
inline constexpr Key dataAllowance{"Data", "allowance", "", Reading::Text};   // "500 MB", "2 GB"
inline constexpr Key dataCycleStart{"Data", "cyclestart", "1", Reading::Text}; // day of the month
inline constexpr Key dataWarnPercent{"Data", "warnpercent", "80", Reading::Text};
inline constexpr Key dataAtLimit{"Data", "atlimit", "warn", Reading::Text};   // warn, hangup, block
// The cycle the data warning was given for, by its first day (yyyy-MM-dd).
inline constexpr Key dataWarned{"Data", "warned", "", Reading::Text};

// "Desktop": notices given once, apart from every section the windows use.
// Told when exactly "1".
inline constexpr Key stripNotOnTopTold{"Desktop", "StripNotOnTopTold", "0", Reading::Text};

// The key's text, or its default when absent.
QString read(const SettingsStore& store, const Key& key);
// The same with a default that only the reader knows (today's date for dat).
QString read(const SettingsStore& store, const Key& key, const QString& def);
QString read(const SettingsStore& store, const NumberedKey& key, int n);

// One write of a batch.
SettingsStore::Write writeOf(const Key& key, const QString& value);
SettingsStore::Write writeOf(const NumberedKey& key, int n, const QString& value);

// Whether a flag's text means on, by the flag's own reading.
bool isOn(const Key& flag, const QString& text);
// The same, read from the store.
bool readOn(const SettingsStore& store, const Key& flag);

} // namespace korrin::keys
