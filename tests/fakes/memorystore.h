// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "storage/settingsstore.h"
#include <QMap>

namespace korrin {

// A store held in memory, for tests. It counts batches so tests can tell that
// several writes landed as one.
class MemoryStore : public SettingsStore {
public:
    QString read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override;
    void writeBatch(const QString& app, const QList<Write>& writes) override;
    // Counts as a batch, as writeBatch does, unless the change writes nothing.
    void update(const QString& app, const Change& change) override;

    bool contains(const QString& app, const QString& section, const QString& key) const;
    int batches() const { return batches_; }
    void failWrites(bool fail) { failWrites_ = fail; }
    int keyCount() const { return values_.size(); }

private:
    static QString id(const QString& app, const QString& section, const QString& key);
    QMap<QString, QString> values_;
    int batches_ = 0;
    bool failWrites_ = false;
};

} // namespace korrin
