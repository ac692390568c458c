#include "fakes/memorystore.h"

namespace korrin {

// Length-prefixed so that no choice of names can make two addresses collide.
QString MemoryStore::id(const QString& app, const QString& section, const QString& key)
{
    QString out;
    for (const QString& part : {app, section, key}) {
        const QString f = part.toCaseFolded();
        out += QString::number(f.size()) + u':' + f;
    }
    return out;
}

QString MemoryStore::read(const QString& app, const QString& section, const QString& key,
                          const QString& def) const
{
    return values_.value(id(app, section, key), def);
}

void MemoryStore::writeBatch(const QString& app, const QList<Write>& writes)
{
    if (failWrites_)
        throw StoreError("settings store refused the write");
    for (const Write& w : writes)
        values_.insert(id(app, w.section, w.key), w.value);
    ++batches_;
}

bool MemoryStore::contains(const QString& app, const QString& section, const QString& key) const
{
    return values_.contains(id(app, section, key));
}

} // namespace korrin
