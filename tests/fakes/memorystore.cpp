// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/memorystore.h"

namespace korrin {

// Length-prefixed so that no choice of names can make two addresses collide.
QString MemoryStore::id(const QString& app, const QString& section, const QString& key)
{
    QString out;
    // The parts are case-folded before they are measured, so "Key" and "KEY" share one address;
    // app "a", section "b:c" and an empty key give "1:a3:b:c0:".
    for (const QString& part : {app, section, key}) {
        const QString f = part.toCaseFolded();
        out += QString::number(f.size()) + u':' + f;
    }
    return out;
}

QString MemoryStore::read(const QString& app, const QString& section, const QString& key,
                          const QString& def) const
{
    // A key never written reads as def.
    return values_.value(id(app, section, key), def);
}

void MemoryStore::writeBatch(const QString& app, const QList<Write>& writes)
{
    // The refusal comes before any insert, so a failed batch leaves every value and the batch
    // count as they were.
    if (failWrites_)
        throw StoreError("settings store refused the write");
    for (const Write& w : writes)
        values_.insert(id(app, w.section, w.key), w.value);
    // One count per call, however many writes the list holds, an empty list included.
    ++batches_;
}

void MemoryStore::update(const QString& app, const Change& change)
{
    if (failWrites_)
        throw StoreError("settings store refused the write");
    struct Current : Reader {
        const MemoryStore& store;
        const QString& app;
        Current(const MemoryStore& s, const QString& a) : store(s), app(a) {}
        QString read(const QString& section, const QString& key, const QString& def) const override
        {
            return store.read(app, section, key, def);
        }
    };
    // Current reads the store as it stands now, so the change builds its writes from the values
    // already held.
    const QList<Write> writes = change(Current(*this, app));
    // A change that writes nothing leaves the batch count alone; a failing store throws above,
    // before the change is even asked.
    if (!writes.isEmpty())
        writeBatch(app, writes);
}

bool MemoryStore::contains(const QString& app, const QString& section, const QString& key) const
{
    return values_.contains(id(app, section, key));
}

} // namespace korrin
