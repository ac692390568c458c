// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/notice.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <stdexcept>

namespace korrin {

inline const QString kApp = QStringLiteral("Kandrel");

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Per-user text values addressed by application, section and key; names compare
// without regard to case.
class SettingsStore {
public:
    struct Write {
        QString section;
        QString key;
        QString value;
    };
    // The values of one application as they stand while an update holds them.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual QString read(const QString& section, const QString& key, const QString& def) const = 0;
    };
    // Given the current values, the writes to make; none writes nothing.
    using Change = std::function<QList<Write>(const Reader& current)>;

    virtual ~SettingsStore() = default;
    // Never creates the key.
    virtual QString read(const QString& app, const QString& section, const QString& key,
                         const QString& def) const = 0;
    // Lands every write of the batch at once, or none (StoreError).
    virtual void writeBatch(const QString& app, const QList<Write>& writes) = 0;
    // Reads and writes as one step: the change sees the values as they stand
    // when its batch lands, so no other writer, in this program or another,
    // can land in between and be overwritten with a value read before it.
    // Throws StoreError as writeBatch does; what the change throws passes on.
    virtual void update(const QString& app, const Change& change) = 0;

    void write(const QString& app, const QString& section, const QString& key, const QString& value)
    {
        writeBatch(app, {Write{section, key, value}});
    }
};

} // namespace korrin
