// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The per-user class registry: which library serves which class, kept in
// ${XDG_DATA_HOME:-$HOME/.local/share}/com-classes/classes.reg.
//
// Keys are backslash-separated paths ("CLSID\{...}\InprocServer32") holding named
// text values; "@" names a key's default value. Key and value names compare
// without regard to case. Writers lock the file, re-read it and replace it whole,
// so two processes registering at once keep each other's entries.
#pragma once

#include "guid.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace com {

// The registry is held in memory as keys_, an ordered list of keys, each with ordered name/value
// pairs. load fills keys_ from file_, serialize writes it back in the same order, and update wraps
// both around a caller's change while holding a lock file.
class ClassRegistry {
public:
    static QString defaultFile()
    {
        // A relative XDG_DATA_HOME is ignored like an empty one. With XDG_DATA_HOME=data, the base
        // becomes the home directory's .local/share.
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/share");
        return base + QStringLiteral("/com-classes/classes.reg");
    }

    static QString clsidKey(const CLSID& clsid)
    {
        // Uses the GUID's braced, upper-case text form as the last path segment.
        return QStringLiteral("CLSID\\") + QString::fromStdString(clsid.toString());
    }

    explicit ClassRegistry(QString file = defaultFile()) : file_(std::move(file)) {}

    const QString& file() const { return file_; }

    // Reads the file; a missing file is an empty registry.
    bool load(QString* error)
    {
        // keys_ is cleared first, so a failed load leaves the registry empty rather than holding
        // stale keys.
        keys_.clear();
        QFile f(file_);
        if (!f.exists())
            return true;
        if (!f.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(file_, f.errorString()));
            return false;
        }
        return parse(f.readAll(), error);
    }

    // Locked read, change, write. Nothing is written when the file cannot be read
    // whole, so a damaged registry is never overwritten with less than it held.
    bool update(const std::function<void(ClassRegistry&)>& change, QString* error)
    {
        // The directory is created so the lock file and the saved file can be made on first use.
        QDir().mkpath(QFileInfo(file_).absolutePath());
        QLockFile lock(file_ + QStringLiteral(".lock"));
        // A lock older than 30 seconds is treated as stale and may be taken over. tryLock waits up
        // to 10 seconds before giving up.
        lock.setStaleLockTime(30000);
        if (!lock.tryLock(10000)) {
            setError(error, QStringLiteral("the class registry %1 is locked").arg(file_));
            return false;
        }
        // The file is re-read under the lock, so entries written by others since any earlier load
        // are kept.
        if (!load(error))
            return false;
        change(*this);
        // QSaveFile writes to a temporary file and replaces file_ only on commit, so a failed
        // write leaves the old registry in place.
        QSaveFile out(file_);
        if (!out.open(QIODevice::WriteOnly)) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(file_, out.errorString()));
            return false;
        }
        out.write(serialize());
        if (!out.commit()) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(file_, out.errorString()));
            return false;
        }
        return true;
    }

    bool hasKey(const QString& path) const { return find(path) != nullptr; }

    // Returns the first value whose name matches without regard to case. The default name "@"
    // selects the key's default value.
    std::optional<QString> value(const QString& path, const QString& name = QStringLiteral("@")) const
    {
        if (const Key* k = find(path))
            for (const auto& [n, v] : k->values)
                if (n.compare(name, Qt::CaseInsensitive) == 0)
                    return v;
        return std::nullopt;
    }

    void createKey(const QString& path)
    {
        // A path that differs only in case is treated as the existing key, and its first spelling
        // is kept.
        if (!find(path))
            keys_.push_back({path, {}});
    }

    // An existing value is overwritten but keeps its stored name spelling. A new name is appended
    // at the end.
    void setValue(const QString& path, const QString& name, const QString& value)
    {
        createKey(path);
        Key* k = find(path);
        for (auto& [n, v] : k->values)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                return;
            }
        k->values.emplace_back(name, value);
    }

    // Removes the key and every key below it.
    void deleteTree(const QString& path)
    {
        // Example: deleteTree("CLSID\X") removes "CLSID\X" and "clsid\x\InprocServer32" but leaves
        // "CLSID\XY".
        std::erase_if(keys_, [&](const Key& k) { return isSameOrBelow(k.path, path); });
    }

    // Paths of the keys directly or indirectly below `path`.
    QStringList keysBelow(const QString& path) const
    {
        QStringList r;
        // The size test excludes the key itself, including spellings of it that differ only in
        // case.
        for (const Key& k : keys_)
            if (k.path.size() > path.size() && isSameOrBelow(k.path, path))
                r << k.path;
        return r;
    }

    // The library registered for a class, if any.
    std::optional<QString> inprocServer(const CLSID& clsid) const
    {
        // Reads the default "@" value of the class's InprocServer32 subkey.
        return value(clsidKey(clsid) + QStringLiteral("\\InprocServer32"));
    }

private:
    struct Key {
        QString path;
        std::vector<std::pair<QString, QString>> values;
    };

    static bool isSameOrBelow(const QString& key, const QString& path)
    {
        if (key.compare(path, Qt::CaseInsensitive) == 0)
            return true;
        // Requiring a backslash right after the prefix stops "CLSID\XY" from counting as below
        // "CLSID\X".
        return key.size() > path.size() && key[path.size()] == u'\\'
            && key.left(path.size()).compare(path, Qt::CaseInsensitive) == 0;
    }

    // A linear, case-insensitive search that returns the first match.
    Key* find(const QString& path)
    {
        for (Key& k : keys_)
            if (k.path.compare(path, Qt::CaseInsensitive) == 0)
                return &k;
        return nullptr;
    }
    // The const overload reuses the non-const search; nothing is modified through it.
    const Key* find(const QString& path) const { return const_cast<ClassRegistry*>(this)->find(path); }

    static void setError(QString* error, const QString& text)
    {
        if (error)
            *error = text;
    }

    // Wraps the value in quotes and escapes backslash, quote, newline, CR and tab, so each value
    // stays on one line. Example: a\b is written as "a\\b".
    static QString escape(const QString& v)
    {
        QString r = QStringLiteral("\"");
        for (QChar c : v) {
            switch (c.unicode()) {
            case '\\': r += QStringLiteral("\\\\"); break;
            case '"': r += QStringLiteral("\\\""); break;
            case '\n': r += QStringLiteral("\\n"); break;
            case '\r': r += QStringLiteral("\\r"); break;
            case '\t': r += QStringLiteral("\\t"); break;
            default: r += c;
            }
        }
        return r + u'"';
    }

    // The inverse of escape. Fails on a missing quote at either end, a bare inner quote, an
    // unknown escape, or a backslash with nothing after it.
    static std::optional<QString> unescape(const QString& q)
    {
        if (q.size() < 2 || !q.startsWith(u'"') || !q.endsWith(u'"'))
            return std::nullopt;
        QString r;
        for (qsizetype i = 1; i < q.size() - 1; ++i) {
            QChar c = q[i];
            if (c == u'"')
                return std::nullopt;
            if (c != u'\\') {
                r += c;
                continue;
            }
            // A backslash just before the closing quote has nothing left to escape.
            if (++i >= q.size() - 1)
                return std::nullopt;
            switch (q[i].unicode()) {
            case '\\': r += u'\\'; break;
            case '"': r += u'"'; break;
            case 'n': r += u'\n'; break;
            case 'r': r += u'\r'; break;
            case 't': r += u'\t'; break;
            default: return std::nullopt;
            }
        }
        return r;
    }

    bool parse(const QByteArray& data, QString* error)
    {
        // Lines are split on LF, and a trailing CR is chopped, so files with CRLF line ends read
        // the same.
        const QStringList lines = QString::fromUtf8(data).split(u'\n');
        Key* current = nullptr;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(u'\r'))
                line.chop(1);
            // Blank lines and lines starting with ';' are skipped; the header that serialize
            // writes relies on this.
            if (line.trimmed().isEmpty() || line.startsWith(u';'))
                continue;
            // "[]" is too short to be a header. Repeated headers for the same path, in any case,
            // merge into one key.
            if (line.startsWith(u'[') && line.endsWith(u']') && line.size() > 2) {
                const QString path = line.mid(1, line.size() - 2);
                createKey(path);
                current = find(path);
                continue;
            }
            // The name is the text before the first '=', so a name cannot contain '='. eq > 0
            // rejects an empty name.
            const qsizetype eq = line.indexOf(u'=');
            std::optional<QString> v = eq > 0 ? unescape(line.mid(eq + 1)) : std::nullopt;
            // One bad line, or a value before the first header, fails the whole load and clears
            // keys_, so update then writes nothing.
            if (!current || !v) {
                setError(error, QStringLiteral("%1, line %2: not a registry entry").arg(file_).arg(i + 1));
                keys_.clear();
                return false;
            }
            // Values are appended in file order. If a name is repeated, value() returns the first
            // one.
            current->values.emplace_back(line.left(eq), *v);
        }
        return true;
    }

    QByteArray serialize() const
    {
        // The header is a ';' comment, which parse skips.
        QString out = QStringLiteral("; per-user class registry\n");
        for (const Key& k : keys_) {
            out += u'[' + k.path + QStringLiteral("]\n");
            for (const auto& [n, v] : k.values)
                out += n + u'=' + escape(v) + u'\n';
        }
        return out.toUtf8();
    }

    QString file_;
    std::vector<Key> keys_;
};

} // namespace com
