// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/filestore.h"

#include "storage/inifile.h"
#include "storage/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korrin {

using fileio::Fd;

namespace {

const QByteArray kFileName = "settings.ini";
const QByteArray kLockName = "settings.ini.lock";
// Temporary files start with this; any found while holding the lock were left
// by a writer that died before its rename.
const QByteArray kTempPrefix = ".settings.ini.tmp-";

[[noreturn]] void fail(const QString& what, int err)
{
    throw StoreError(QStringLiteral("settings store: %1: %2").arg(what, QString::fromLocal8Bit(strerror(err))).toStdString());
}

[[noreturn]] void fail(const QString& what)
{
    throw StoreError(QStringLiteral("settings store: %1").arg(what).toStdString());
}

QString errorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

QString tooLongWhy()
{
    return QStringLiteral("it has more than %1 lines").arg(FileSettingsStore::kMaxLines);
}

QString unusableText(const QString& path, const QString& why)
{
    return QStringLiteral("The settings file %1 cannot be used (%2), so the default settings are in force. "
                          "When settings are next saved, it is moved aside to settings.ini.damaged-<date and time> "
                          "and a new file is written.")
        .arg(path, why);
}

QString damagedText(const QString& path)
{
    return QStringLiteral("Some lines of the settings file %1 make no sense and are ignored. When settings are next "
                          "saved, the file as it stands is kept as settings.ini.damaged-<date and time>.")
        .arg(path);
}

// The lock is a plain file of this user beside the settings file; anything
// else there (a link above all: opening it would change its target) is refused.
int openLock(const QByteArray& lockPath)
{
    const QString shown = QString::fromLocal8Bit(lockPath);
    Fd lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        if (errno == ELOOP)
            fail(QStringLiteral("%1 is a link; it is not used").arg(shown));
        fail(QStringLiteral("cannot open %1").arg(shown), errno);
    }
    struct stat st;
    if (::fstat(lock.get(), &st) != 0)
        fail(QStringLiteral("cannot open %1").arg(shown), errno);
    if (const QString why = fileio::unusableWhy(st); !why.isEmpty())
        fail(QStringLiteral("%1 is not used: %2").arg(shown, why));
    if ((st.st_mode & 07777) != 0600)
        ::fchmod(lock.get(), 0600);
    return lock.release();
}

// Waits for the lock a bounded time: a program stuck while holding it must
// not stop every other one for good.
void takeLock(int fd, const QByteArray& lockPath, std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    auto nap = std::chrono::microseconds(500);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            fail(QStringLiteral("cannot lock %1").arg(QString::fromLocal8Bit(lockPath)), errno);
        if (Clock::now() >= deadline)
            fail(QStringLiteral("another program has held %1 for %2 ms; nothing was written")
                     .arg(QString::fromLocal8Bit(lockPath))
                     .arg(wait.count()));
        const timespec ts{0, long(std::chrono::nanoseconds(nap).count())};
        ::nanosleep(&ts, nullptr);
        nap = std::min(nap * 2, std::chrono::microseconds(20000));
    }
}

// What a change reads: a document as it stands under the lock.
struct DocumentReader : SettingsStore::Reader {
    explicit DocumentReader(const IniDocument& d) : doc(d) {}
    QString read(const QString& section, const QString& key, const QString& def) const override
    {
        return doc.value(section, key, def);
    }
    const IniDocument& doc;
};

} // namespace

// A settings file as last read or written by this instance.
struct FileSettingsStore::Document {
    IniDocument ini;
    Fd fd; // held open so the inode number cannot be reused while cached
    struct stat st {};
    bool pending = false; // written beside the file, not yet in its place: st means nothing
};

// ---- the background worker ----------------------------------------------

// One run of batches for one file, from the batch that took the lock until the
// worker finds nothing more to do and lets the lock go. Batches that join a
// run start from the text of the one before, not from the file: the lock is
// the run's, so nobody else can have written.
struct FileSettingsStore::Job {
    QByteArray temp;
    std::shared_ptr<Document> doc; // keeps the temporary file's descriptor open
};

struct FileSettingsStore::Commit {
    const FileSettingsStore* owner;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    QString pathText;
    QByteArray target, targetFolder;
    Fd lock;
    std::function<void()> beforeCommit;

    std::mutex m;
    std::condition_variable cv;
    std::deque<Job> queue;
    std::shared_ptr<Document> latest; // the newest batch handed over
    bool joining = false; // a batch is being made on top of `latest`: do not stop yet
    bool done = false;    // the lock is let go; nothing more may join
    // What the worker did, read by the owner once `done`.
    std::shared_ptr<Document> landed;
    struct stat landedSt {};
    bool lastFailed = false;
    int replaces = 0;
    QStringList failures;
    std::thread worker;

    ~Commit()
    {
        if (worker.joinable())
            worker.join();
    }

    void run(const std::weak_ptr<Commit>& self);
    void commitOne(const Job& job);
};

// Makes a batch's temporary file durable and puts it in place: 0, or the
// error, with the temporary file gone.
int FileSettingsStore::land(const Job& job, const QByteArray& target, const std::function<void()>& before)
{
    if (before)
        before();
    return fileio::landTemp(job.doc->fd.get(), job.temp, target);
}

void FileSettingsStore::Commit::commitOne(const Job& job)
{
    if (const int err = land(job, target, beforeCommit)) {
        const std::lock_guard<std::mutex> g(m);
        failures.append(QStringLiteral("The settings could not be saved: cannot write %1: %2")
                            .arg(QString::fromLocal8Bit(target), errorText(err)));
        lastFailed = true;
        return;
    }
    struct stat st {};
    const bool known = ::fstat(job.doc->fd.get(), &st) == 0;
    const std::lock_guard<std::mutex> g(m);
    ++replaces;
    lastFailed = false;
    landed = known ? job.doc : nullptr;
    landedSt = st;
}

void FileSettingsStore::Commit::run(const std::weak_ptr<Commit>& self)
{
    ::pthread_setname_np(::pthread_self(), "korrin-save");
    bool renamed = false;
    for (;;) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return !queue.empty() || !joining; });
        if (queue.empty()) {
            if (renamed) {
                // Synced before the lock goes, so that what the next writer
                // reads is also what survives a power cut.
                g.unlock();
                fileio::syncFolder(targetFolder);
                renamed = false;
                continue;
            }
            done = true;
            lock.reset();
            break;
        }
        const Job job = std::move(queue.front());
        queue.pop_front();
        // A newer batch holds this one's writes as well: only it need land.
        const bool superseded = !queue.empty();
        g.unlock();
        if (superseded) {
            ::unlink(job.temp.constData());
            continue;
        }
        commitOne(job);
        renamed = true;
    }
    cv.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The owner takes the outcome in on its own thread, soon, so that a
        // failure is told without waiting for the next read.
        QMetaObject::invokeMethod(
            app,
            [self] {
                if (const auto c = self.lock())
                    c->owner->settle();
            },
            Qt::QueuedConnection);
    }
}

// Writes a batch's text to a new temporary file beside where it will go,
// without syncing it yet. The document that comes back is the text's, pending.
FileSettingsStore::Job FileSettingsStore::writeBeside(const QByteArray& target, const QByteArray& text)
{
    if (text.size() > kMaxFileBytes || text.count('\n') > kMaxLines)
        fail(QStringLiteral("the file would grow past what is read back; nothing was written"));
    fileio::TempFile temp = fileio::writeTemp(target, kTempPrefix, text);
    auto doc = std::make_shared<Document>();
    doc->ini = IniDocument(text);
    doc->pending = true;
    doc->fd = std::move(temp.fd);
    return Job{temp.path, doc};
}

// ---- the store ----------------------------------------------------------

FileSettingsStore::FileSettingsStore(const QString& baseFolder) : base_(baseFolder)
{
    if (base_.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        base_ = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    }
}

FileSettingsStore::~FileSettingsStore()
{
    // Whoever would be told may be gone by now: what failed goes to standard
    // error instead.
    joinWorker();
    if (commit_) {
        for (const QString& f : commit_->failures)
            std::fprintf(stderr, "%s\n", qPrintable(f));
        commit_.reset();
    }
}

void FileSettingsStore::setBackgroundCommit(bool on)
{
    if (!on)
        flush();
    background_ = on;
}

void FileSettingsStore::joinWorker() const
{
    if (!commit_)
        return;
    {
        std::unique_lock<std::mutex> g(commit_->m);
        commit_->cv.wait(g, [&] { return commit_->done; });
    }
    if (commit_->worker.joinable())
        commit_->worker.join();
}

void FileSettingsStore::flush()
{
    joinWorker();
    settle();
}

void FileSettingsStore::settle() const
{
    if (!commit_)
        return;
    {
        const std::lock_guard<std::mutex> g(commit_->m);
        if (!commit_->done)
            return;
    }
    if (commit_->worker.joinable())
        commit_->worker.join();
    const std::shared_ptr<Commit> c = std::move(commit_);
    commit_.reset();
    replaces_ += c->replaces;
    if (const auto it = cache_.find(c->pathText); it != cache_.end() && *it == c->latest) {
        // What this instance last wrote is what the next read finds, unless
        // someone writes in between; the held inode tells.
        if (!c->lastFailed && c->landed == c->latest) {
            (*it)->st = c->landedSt;
            (*it)->pending = false;
        } else {
            cache_.erase(it);
        }
    }
    for (const QString& f : c->failures)
        tell_.always(f);
}

QString FileSettingsStore::filePath(const QString& app) const
{
    const QString name = app.toLower();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return {};
    return base_ + u'/' + name + u'/' + QString::fromLatin1(kFileName);
}

std::shared_ptr<const FileSettingsStore::Document> FileSettingsStore::load(const QString& path) const
{
    settle();
    // While the worker holds the lock, what was handed to it is the file.
    if (const auto it = cache_.constFind(path); it != cache_.constEnd() && (*it)->pending)
        return *it;
    const QByteArray p = QFile::encodeName(path);
    const fileio::Probe pr = fileio::probe(p);
    if (pr.kind != fileio::Probe::Usable) {
        cache_.remove(path);
        if (pr.kind == fileio::Probe::Unusable)
            tell_(unusableText(path, pr.why));
        return nullptr;
    }
    struct stat st;
    if (::stat(p.constData(), &st) == 0)
        if (const auto it = cache_.constFind(path); it != cache_.constEnd() && fileio::sameFile((*it)->st, st))
            return *it;
    QByteArray bytes;
    QString why;
    Fd fd(fileio::openAndRead(p, kMaxFileBytes, st, bytes, why));
    if (fd.get() < 0) {
        cache_.remove(path);
        tell_(unusableText(path, why));
        return nullptr;
    }
    auto doc = std::make_shared<Document>();
    doc->ini = IniDocument(bytes);
    doc->st = st;
    doc->fd = std::move(fd);
    cache_.insert(path, doc);
    if (doc->ini.tooLong())
        tell_(unusableText(path, tooLongWhy()));
    else if (doc->ini.damaged())
        tell_(damagedText(path));
    return doc;
}

QString FileSettingsStore::read(const QString& app, const QString& section, const QString& key,
                                const QString& def) const
{
    const QString path = filePath(app);
    if (path.isEmpty())
        return def;
    const auto doc = load(path);
    if (!doc)
        return def;
    return doc->ini.value(section, key, def);
}

void FileSettingsStore::writeBatch(const QString& app, const QList<Write>& writes)
{
    if (writes.isEmpty())
        return;
    apply(app, [&writes](const Reader&) { return writes; });
}

void FileSettingsStore::update(const QString& app, const Change& change)
{
    apply(app, change);
}

void FileSettingsStore::apply(const QString& app, const Change& change)
{
    const QString pathText = filePath(app);
    if (pathText.isEmpty())
        throw StoreError("settings store: not a usable application name");
    settle();

    // A run of this instance still holds the lock for this file: the batch
    // joins it, on top of the run's newest text.
    std::shared_ptr<Commit> run;
    // A run joined for ever would keep other programs out for ever.
    if (commit_ && commit_->pathText == pathText
        && std::chrono::steady_clock::now() - commit_->started < std::chrono::milliseconds(500)) {
        const std::lock_guard<std::mutex> g(commit_->m);
        if (!commit_->done) {
            commit_->joining = true;
            run = commit_;
        }
    }
    if (run) {
        struct Unjoin {
            Commit& c;
            ~Unjoin()
            {
                {
                    const std::lock_guard<std::mutex> g(c.m);
                    c.joining = false;
                }
                c.cv.notify_all();
            }
        } unjoin{*run};
        // The run holds the lock: its newest text is what the file will be.
        const QList<Write> writes = change(DocumentReader(run->latest->ini));
        if (writes.isEmpty())
            return;
        auto doc = std::make_unique<IniDocument>(run->latest->ini.source());
        for (const Write& w : writes)
            doc->set(w.section, w.key, w.value);
        const QByteArray text = doc->serialize();
        doc.reset();
        Job job = writeBeside(run->target, text);
        const std::lock_guard<std::mutex> g(run->m);
        run->latest = job.doc;
        run->queue.push_back(std::move(job));
        cache_.insert(pathText, run->latest);
        return;
    }
    flush(); // another file's run: one at a time

    const QByteArray path = QFile::encodeName(pathText);
    const QByteArray folder = path.first(path.lastIndexOf('/'));
    fileio::makePrivateFolder(folder);

    const QByteArray lockPath = folder + '/' + kLockName;
    Fd lock(openLock(lockPath));
    takeLock(lock.get(), lockPath, lockWait_);

    fileio::removeStaleTemps(folder, kTempPrefix);

    // Read again under the lock: another program may have written since. The
    // cached copy goes first, so that at most one document is held at a time.
    cache_.remove(pathText);
    auto doc = std::make_unique<IniDocument>();
    QByteArray target = path; // where the new text goes: a link's target, if usable
    const fileio::Probe pr = fileio::probe(path);
    QString why = pr.why;
    if (pr.kind == fileio::Probe::Usable) {
        QByteArray bytes;
        struct stat st;
        Fd in(fileio::openAndRead(path, kMaxFileBytes, st, bytes, why));
        if (in.get() >= 0) {
            *doc = IniDocument(bytes);
            if (doc->tooLong())
                why = tooLongWhy();
        }
        if (why.isEmpty() && pr.link) {
            char* real = ::realpath(path.constData(), nullptr);
            if (real)
                target = real;
            else
                why = errorText(errno);
            std::free(real);
        }
        if (why.isEmpty() && doc->damaged()) {
            tell_(damagedText(pathText));
            fileio::keepCopy(folder, kFileName, bytes);
        }
    }
    if (!why.isEmpty()) {
        tell_(unusableText(pathText, why));
        doc = std::make_unique<IniDocument>();
        target = path;
        fileio::keepAside(folder, kFileName);
    }

    const QList<Write> writes = change(DocumentReader(*doc));
    if (writes.isEmpty())
        return;
    for (const Write& w : writes)
        doc->set(w.section, w.key, w.value);
    const QByteArray text = doc->serialize();
    doc.reset();

    const QByteArray targetFolder = target.first(target.lastIndexOf('/'));
    Job job = writeBeside(target, text);

    if (background_) {
        auto c = std::make_shared<Commit>();
        c->owner = this;
        c->pathText = pathText;
        c->target = target;
        c->targetFolder = targetFolder;
        c->lock.reset(lock.release());
        c->beforeCommit = beforeCommit_;
        c->latest = job.doc;
        c->queue.push_back(std::move(job));
        try {
            c->worker = std::thread([c = c.get(), self = std::weak_ptr<Commit>(c)] { c->run(self); });
            cache_.insert(pathText, c->latest);
            commit_ = c;
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the batch lands here and now instead.
            job = std::move(c->queue.front());
            lock.reset(c->lock.release());
        }
    }

    if (const int err = land(job, target, beforeCommit_))
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), err);
    fileio::syncFolder(targetFolder);
    ++replaces_;

    // What was just written is what the next read finds, unless someone
    // writes in between; the held inode tells.
    if (::fstat(job.doc->fd.get(), &job.doc->st) == 0) {
        job.doc->pending = false;
        cache_.insert(pathText, job.doc);
    }
}

} // namespace korrin
