#pragma once
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <stdexcept>

namespace korrin {

inline const QString kApp = QStringLiteral("Kandrel");

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Takes a sentence the user must read: a stored file could not be used as it
// stands and what was done about it.
using NoticeSink = std::function<void(const QString& text)>;

// Tells each distinct text once: to the sink if one is set, else on standard
// error, so that a problem met on every read does not repeat itself.
class NoticeOnce {
public:
    void setSink(NoticeSink sink) { sink_ = std::move(sink); }
    void operator()(const QString& text);
    // For what happened anew, such as a save that failed: told every time.
    void always(const QString& text);

private:
    NoticeSink sink_;
    QSet<QString> told_;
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
    virtual ~SettingsStore() = default;
    // Never creates the key.
    virtual QString read(const QString& app, const QString& section, const QString& key,
                         const QString& def) const = 0;
    // Lands every write of the batch at once, or none (StoreError).
    virtual void writeBatch(const QString& app, const QList<Write>& writes) = 0;

    void write(const QString& app, const QString& section, const QString& key, const QString& value)
    {
        writeBatch(app, {Write{section, key, value}});
    }
};

// A store held in memory, for tests. It counts batches so tests can tell that
// several writes landed as one.
class MemoryStore : public SettingsStore {
public:
    QString read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override;
    void writeBatch(const QString& app, const QList<Write>& writes) override;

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
