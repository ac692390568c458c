// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "storage/inifile.h"
#include "storage/safefile.h"
#include "storage/settingsstore.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace korrin {

// The settings store on disk: one INI file per application and user,
// <base>/<application in lower case>/settings.ini, where <base> is
// ${XDG_CONFIG_HOME:-$HOME/.config} unless a folder is given.
//
// The file stays hand-editable: comments, blank lines and lines nobody wrote to
// are kept byte for byte. A byte that is not UTF-8 reaches a QString as a lone
// low surrogate U+DC80..U+DCFF and is written back as \xHH.
//
// Each batch takes a lock, re-reads the file and replaces it with one rename, so
// concurrent programs keep each other's writes and a crash leaves either the old
// or the new file. A file with lines that make no sense is copied to
// settings.ini.damaged-<time> before it is first replaced; one that cannot be
// used at all (not a plain file of this user, larger than kMaxFileBytes, or
// more than kMaxLines lines) reads as absent and is moved to such a name. The
// newest kKeptCopies of those copies are kept. A settings.ini that is a link to
// a plain file of this user is read and replaced at the link's target.
// One thread per instance; in the background mode a worker of its own does
// the slow end of each batch.
class FileSettingsStore : public SettingsStore {
public:
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxLines = IniDocument::kMaxLines;
    static constexpr int kKeptCopies = fileio::kKeptCopies;

    explicit FileSettingsStore(const QString& baseFolder = QString());
    ~FileSettingsStore() override;

    // Told once per problem when the file cannot be used as it stands; by
    // default the text goes to standard error.
    void setNotice(NoticeSink notice) { tell_.setSink(std::move(notice)); }
    // How long a batch waits for another program's lock before it fails.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    QString read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override;
    // Throws StoreError when the file cannot be replaced; the previous file is
    // then left as it was.
    void writeBatch(const QString& app, const QList<Write>& writes) override;
    // Runs the change under the lock on the file as just read again, or on
    // the newest text of a batch still with the worker, which is what the
    // file will be once it lands.
    void update(const QString& app, const Change& change) override;

    // Where the slow end of a batch runs: making the new text durable and
    // putting it in place, which on a busy disk takes tens of milliseconds.
    // Off, writeBatch returns once the file is replaced. On, it returns once
    // the new text is written beside the file, and a worker thread finishes
    // the batch while still holding the lock: batches land in order, other
    // programs wait for them, and this instance reads its own writes at once.
    // A batch that fails there leaves the file as it was and is told through
    // the notice (never from the worker's thread); a later batch of the same
    // run still lands it, as it carries the earlier writes too.
    void setBackgroundCommit(bool on);
    // Waits until every batch handed to the worker is in place or has failed.
    void flush();
    // Runs before each batch is made durable (on the worker, in the
    // background mode): what the batch relies on, such as the key a value in
    // it was sealed with, is made durable there first.
    void setBeforeCommit(std::function<void()> hook) { beforeCommit_ = std::move(hook); }

    QString baseFolder() const { return base_; }
    // Empty for an application name that cannot be a folder name.
    QString filePath(const QString& app) const;
    // How many times this instance has replaced a settings file; a batch
    // still with the worker counts once it has landed and been noticed.
    int replaces() const { return replaces_; }

private:
    struct Document;
    struct Commit;
    struct Job;
    void apply(const QString& app, const Change& change);
    static Job writeBeside(const QByteArray& target, const QByteArray& text);
    static int land(const Job& job, const QByteArray& target, const std::function<void()>& before);
    std::shared_ptr<const Document> load(const QString& path) const;
    // Takes in what a worker that has run dry did; never waits.
    void settle() const;
    void joinWorker() const;

    QString base_;
    mutable int replaces_ = 0;
    mutable QHash<QString, std::shared_ptr<Document>> cache_;
    mutable std::shared_ptr<Commit> commit_;
    bool background_ = false;
    std::function<void()> beforeCommit_;
    mutable NoticeOnce tell_;
    std::chrono::milliseconds lockWait_{3000};
};

} // namespace korrin
