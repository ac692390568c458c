// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/filestore.h"
#include "storage/settingsstore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/memorystore.h"
#include "testsupport.h"

using namespace korrin;

namespace {

// Returns a zeroed struct when stat fails, because the result of stat is ignored; a missing path
// therefore reads as inode 0 and mode 0 instead of raising an error.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Lists files only, hidden ones included, so a leftover ".settings.ini.tmp-…" shows up; subfolders
// are skipped. Names are sorted so the result can be compared with a fixed QStringList.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets a fresh temporary folder and a store rooted in it. A second FileSettingsStore on
// the same path stands for another program, or for a later start of this one.
class FileStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir: members are built in declaration order, so dir.path() is valid
    // only if the folder exists first.
    FileSettingsStore store{dir.path()};
    QString file() const { return store.filePath(kApp); }
    QString folder() const { return QFileInfo(file()).path(); }
    // Matches the copies the store makes of a file it could not fully read; a file left mid-write
    // (".settings.ini.tmp-") does not match.
    QStringList damagedCopies() const
    {
        return QDir(folder()).entryList({QStringLiteral("settings.ini.damaged-*")}, QDir::Files);
    }
};

} // namespace

// The app name is lower-cased into the folder name: "KanDREL" ends up in
// ".../kandrel/settings.ini". XDG_CONFIG_HOME is used only when it is an absolute path; an empty
// or relative value falls back to ~/.config.
TEST(FileStorePath, FollowsXdgConfigHome)
{
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    struct Case {
        const char* xdg;
        QString folder;
    } cases[] = {
        {"/somewhere/cfg", QStringLiteral("/somewhere/cfg/kandrel")},
        {"", home + QStringLiteral("/.config/kandrel")},
        {"relative/cfg", home + QStringLiteral("/.config/kandrel")},
    };
    for (const Case& c : cases) {
        qputenv("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(FileSettingsStore().filePath(QStringLiteral("KanDREL")), c.folder + QStringLiteral("/settings.ini"))
            << c.xdg;
    }
    // Puts back the value from before the test so later tests in the same process see it.
    qputenv("XDG_CONFIG_HOME", savedXdg);
}

// App, section and key all match without regard to case, Ä/ä and Ö/ö included. A later write under
// another spelling changes the value but keeps the spelling first used, as the exact bytes below
// show.
TEST_F(FileStoreTest, NamesCompareWithoutCaseAndKeepFirstSpelling)
{
    store.write(kApp, QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1"));
    store.write(QStringLiteral("KANDREL"), QStringLiteral("logging"), QStringLiteral("KeepLog"), QStringLiteral("0"));
    store.write(QStringLiteral("kandrel"), QStringLiteral("LOGGING"), QStringLiteral("dat 1"), QStringLiteral("x"));
    store.write(kApp, QStringLiteral("Äpfel"), QStringLiteral("Öl"), QStringLiteral("y"));

    FileSettingsStore other(dir.path());
    EXPECT_EQ(other.read(QStringLiteral("kAnDrEl"), QStringLiteral("lOgGiNg"), QStringLiteral("KEEPLOG"), {}),
              QStringLiteral("0"));
    EXPECT_EQ(other.read(kApp, QStringLiteral("logging"), QStringLiteral("DAT 1"), {}), QStringLiteral("x"));
    EXPECT_EQ(other.read(kApp, QStringLiteral("äPFEL"), QStringLiteral("öL"), {}), QStringLiteral("y"));
    // Keys keep their first order and spelling, a key with a space is written bare, and sections
    // are separated by one blank line.
    EXPECT_EQ(fileBytes(file()), QByteArray("[Logging]\nkeeplog=0\ndat 1=x\n\n[Äpfel]\nÖl=y\n"));
}

// A read that finds nothing must not create the folder, the file or the lock. The same missing key
// is read twice so that a read answered from memory is checked as well as one from disk.
TEST_F(FileStoreTest, ReadingCreatesNothing)
{
    EXPECT_EQ(store.read(kApp, QStringLiteral("Connection"), QStringLiteral("phon"), QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(folder()));

    store.write(kApp, QStringLiteral("Connection"), QStringLiteral("login"), QStringLiteral("joe"));
    const QByteArray before = fileBytes(file());
    const struct stat st = statOf(file());
    const QStringList entries = folderEntries(folder());

    FileSettingsStore other(dir.path());
    EXPECT_EQ(other.read(kApp, QStringLiteral("Connection"), QStringLiteral("passw"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(other.read(kApp, QStringLiteral("Nowhere"), QStringLiteral("x"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(other.read(kApp, QStringLiteral("Connection"), QStringLiteral("passw"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(fileBytes(file()), before);
    // An unchanged inode shows the file was neither replaced nor rewritten through a new file.
    EXPECT_EQ(statOf(file()).st_ino, st.st_ino);
    EXPECT_EQ(folderEntries(folder()), entries);
}

// 31 numbers times three prefixes gives 93 writes, for example "uni 31" with the value 217. They
// must land through exactly one replace, seen as one more in replaces() and as a new inode.
TEST_F(FileStoreTest, BatchLandsAsOneReplace)
{
    store.write(kApp, QStringLiteral("Connection"), QStringLiteral("login"), QStringLiteral("joe"));
    const ino_t before = statOf(file()).st_ino;
    const int replaces = store.replaces();

    QList<SettingsStore::Write> writes;
    for (int n = 1; n <= 31; ++n)
        for (const char* prefix : {"dat ", "tim ", "uni "})
            writes.append({QStringLiteral("logging"), prefix + QString::number(n), QString::number(n * 7)});
    store.writeBatch(kApp, writes);

    EXPECT_EQ(store.replaces(), replaces + 1);
    EXPECT_NE(statOf(file()).st_ino, before);
    FileSettingsStore fresh(dir.path());
    for (const auto& w : writes)
        EXPECT_EQ(fresh.read(kApp, w.section, w.key, {}), w.value) << w.key.toStdString();
    // The key written before the batch survives, so a batch merges into the file rather than
    // overwriting it.
    EXPECT_EQ(fresh.read(kApp, QStringLiteral("connection"), QStringLiteral("login"), {}), QStringLiteral("joe"));
    EXPECT_EQ(folderEntries(folder()), QStringList({"settings.ini", "settings.ini.lock"}));
}

// Another program reading the file while batches land only ever sees a whole
// batch: all keys from the same batch, never a cut-off file.
TEST_F(FileStoreTest, ReaderNeverSeesPartOfABatch)
{
    // The child writes 150 batches of 20 keys while the parent keeps reading the raw bytes. A
    // batch must never appear half written or mixed with another.
    constexpr int kKeys = 20, kBatches = 150;
    store.write(kApp, QStringLiteral("S"), QStringLiteral("k0"), QStringLiteral("start"));
    const pid_t writer = test::spawnChild([&] {
        FileSettingsStore own(dir.path());
        for (int b = 0; b < kBatches; ++b) {
            QList<SettingsStore::Write> writes;
            for (int k = 0; k < kKeys; ++k)
                writes.append({QStringLiteral("S"), QStringLiteral("k%1").arg(k), QString::number(b)});
            own.writeBatch(kApp, writes);
        }
        return 0;
    });
    ASSERT_GT(writer, 0);

    int seen = 0, status = 0;
    bool done = false;
    while (!done) {
        done = ::waitpid(writer, &status, WNOHANG) == writer; // read once more after it ends
        const QByteArray text = fileBytes(file());
        const QList<QByteArray> lines = text.trimmed().split('\n');
        // The file as first written, before the child's first batch lands.
        if (lines.size() == 2 && lines[1] == "k0=start")
            continue;
        ASSERT_EQ(lines.size(), kKeys + 1) << text.constData();
        // Takes what follows "k0=", which is 3 bytes: from "k0=42" this gives "42". Every other
        // key must then carry the same value.
        const QByteArray value = lines[1].mid(3);
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(lines[k + 1], "k" + QByteArray::number(k) + "=" + value) << text.constData();
        ++seen;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(seen, 0);
    // The parent's store has to notice the file the child replaced, not answer from what it knew
    // before.
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("k19"), {}), QString::number(kBatches - 1));
}

// Each program writes its own 40 keys one at a time. All 80 must survive, so each write has to
// merge with what the other program landed meanwhile rather than overwrite it from an old copy.
TEST_F(FileStoreTest, TwoProgramsWritingLoseNothing)
{
    constexpr int kWrites = 40;
    // Both children start writing together when the pipe closes.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto writer = [&](int who) {
        return test::spawnChild([&, who] {
            ::close(gate[1]);
            char c;
            // Blocks until every write end is closed. Each child closes its own copy, and the
            // parent closes its copy after both children exist, so both children start together.
            while (::read(gate[0], &c, 1) > 0) {
            }
            FileSettingsStore own(dir.path());
            for (int i = 0; i < kWrites; ++i)
                own.write(kApp, QStringLiteral("Logging"), QStringLiteral("p%1 %2").arg(who).arg(i), QString::number(i));
            return 0;
        });
    };
    const pid_t a = writer(1), b = writer(2);
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_EQ(test::childExitCode(a), 0);
    EXPECT_EQ(test::childExitCode(b), 0);

    FileSettingsStore fresh(dir.path());
    // The keys are looked up under "logging" to rely on case-insensitive matching of the "Logging"
    // section.
    for (int who : {1, 2})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(fresh.read(kApp, QStringLiteral("logging"), QStringLiteral("p%1 %2").arg(who).arg(i), {}),
                      QString::number(i))
                << who << " " << i;
}

// The first store has read x=1, so it holds a copy. Every later change made outside it, whether a
// replace by another store, an in-place edit or removal, must win over that copy.
TEST_F(FileStoreTest, SeesChangesMadeByOthers)
{
    store.write(kApp, QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("1"));
    FileSettingsStore other(dir.path());
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("x"), {}), QStringLiteral("1"));

    other.write(kApp, QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("x"), {}), QStringLiteral("2"));

    // Edited in place, as some editors do: same inode, new text.
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    f.write("[S]\nx=33\n");
    f.close();
    // The inode stays the same here, so the store must notice the new text some other way than by
    // a new inode.
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("x"), {}), QStringLiteral("33"));

    QFile::remove(file());
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("gone")), QStringLiteral("gone"));
}

// Each file has one bad spot; what can be read is read, and the first write
// keeps the original beside the new file.
TEST_F(FileStoreTest, DamagedFileIsKeptBesideTheNewOne)
{
    // Each text holds a=1 in [S] and one bad spot. Reading still returns a=1 and makes no copy.
    // The first write keeps the original bytes beside the file under the damaged-* name, with no
    // access for group or others. The new file holds only a=1 and n.
    struct Case {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"line without =", "[S]\na=1\nthis is not a setting\n"},
        {"key before any section", "stray=1\n[S]\na=1\n"},
        {"unterminated quote", "[S]\na=1\nb=\"open\n"},
        {"unknown escape", "[S]\na=1\nb=\"\\q\"\n"},
        {"text after quotes", "[S]\na=1\nb=\"x\" y\n"},
        {"header without ]", "[S]\na=1\n[T\nc=1\n"},
        {"same key twice", "[S]\na=0\na=1\n"},
        {"binary junk", QByteArray("[S]\na=1\n\x00\x01\x02\xFF", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with no folder, so the damaged-copy count belongs to this case alone.
        QDir(folder()).removeRecursively();
        writeFileBytes(file(), c.text);
        EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("a"), {}), QStringLiteral("1"));
        EXPECT_TRUE(damagedCopies().isEmpty()) << "reading must not copy";

        store.write(kApp, QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("new"));
        ASSERT_EQ(damagedCopies().size(), 1);
        EXPECT_EQ(fileBytes(folder() + u'/' + damagedCopies().first()), c.text);
        EXPECT_EQ(statOf(folder() + u'/' + damagedCopies().first()).st_mode & 077, 0u);
        // In the "same key twice" case the later a=1 is the one kept.
        EXPECT_EQ(fileBytes(file()), QByteArray("[S]\na=1\nn=new\n"));

        store.write(kApp, QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("again"));
        EXPECT_EQ(damagedCopies().size(), 1) << "a mended file is not copied again";
    }
}

// The failing write runs in a child, so the size limit binds only the child. The parent's cached
// copy of the file must still answer "joe" afterwards.
TEST_F(FileStoreTest, FailedWriteLeavesThePreviousFile)
{
    store.write(kApp, QStringLiteral("Connection"), QStringLiteral("login"), QStringLiteral("joe"));
    const QByteArray before = fileBytes(file());

    // A full disk, as far as this one process can tell: its files may not grow
    // past a few bytes more than the current one.
    const pid_t child = test::spawnChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is the current size plus 8 bytes, far too small for a 4096-character value.
        // SIGXFSZ is ignored above so that going over the limit makes the write call fail instead
        // of killing the child.
        const rlimit limit{rlim_t(before.size() + 8), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileSettingsStore own(dir.path());
        try {
            own.write(kApp, QStringLiteral("Connection"), QStringLiteral("login"), QString(4096, u'x'));
        } catch (const StoreError&) {
            // Exit code 0 only if StoreError was thrown; 1 means the write went through despite
            // the limit.
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(test::childExitCode(child), 0) << "the write must fail with StoreError";
    EXPECT_EQ(fileBytes(file()), before);
    EXPECT_EQ(folderEntries(folder()), QStringList({"settings.ini", "settings.ini.lock"}))
        << "no temporary file left behind";
    EXPECT_EQ(store.read(kApp, QStringLiteral("Connection"), QStringLiteral("login"), {}), QStringLiteral("joe"));
}

TEST_F(FileStoreTest, ReadOnlyFolderRefusesTheWrite)
{
    // Root ignores mode bits, so the folder below would stay writable.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    store.write(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
    const QByteArray before = fileBytes(file());
    ::chmod(QFile::encodeName(folder()).constData(), 0500);
    EXPECT_THROW(store.write(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")), StoreError);
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    EXPECT_EQ(fileBytes(file()), before);
}

// A file that cannot be opened reads as empty, giving the default. The first write treats it like
// a damaged one: the original is kept aside, and the new file holds only the new key.
TEST_F(FileStoreTest, UnreadableFileIsKeptAside)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    writeFileBytes(file(), "[S]\nold=1\n");
    ::chmod(QFile::encodeName(file()).constData(), 0);
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("old"), QStringLiteral("d")), QStringLiteral("d"));
    store.write(kApp, QStringLiteral("S"), QStringLiteral("new"), QStringLiteral("2"));
    ASSERT_EQ(damagedCopies().size(), 1);
    const QString copy = folder() + u'/' + damagedCopies().first();
    ::chmod(QFile::encodeName(copy).constData(), 0600);
    EXPECT_EQ(fileBytes(copy), QByteArray("[S]\nold=1\n"));
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nnew=2\n"));
}

// The base path is a plain file, so no settings folder can be made under it. The write must throw,
// the read must fall back to the default, and the blocking file must stay untouched.
TEST_F(FileStoreTest, BaseFolderThatIsAFileRefusesTheWrite)
{
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    writeFileBytes(blocker, "not a folder");
    FileSettingsStore blocked(blocker);
    EXPECT_THROW(blocked.write(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")), StoreError);
    EXPECT_EQ(blocked.read(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(fileBytes(blocker), QByteArray("not a folder"));
}

TEST_F(FileStoreTest, FileAndFolderArePrivate)
{
    // With umask 022, group and others would normally get read access. The modes checked below
    // must be private regardless of the umask.
    const mode_t old = ::umask(022);
    store.write(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
    ::umask(old);
    EXPECT_EQ(statOf(folder()).st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(file()).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(file() + QStringLiteral(".lock")).st_mode & 07777, 0600u);
}

// ---- saving in the background --------------------------------------------

namespace {

// Holds the store's worker before each batch it lands until opened.
class WorkerGate {
public:
    // Returns a hook that runs on the store's worker before each batch. It counts each arrival,
    // wakes anyone waiting, then blocks until open() is called. Once opened, the gate stays open,
    // so later batches pass straight through.
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock<std::mutex> g(m_);
            ++reached_;
            cv_.notify_all();
            cv_.wait(g, [&] { return open_; });
        };
    }
    bool awaitReached(int n)
    {
        std::unique_lock<std::mutex> g(m_);
        // Gives up after ten seconds and returns false, so a worker that never arrives fails the
        // test instead of hanging it.
        return cv_.wait_for(g, std::chrono::seconds(10), [&] { return reached_ >= n; });
    }
    void open()
    {
        // The flag is set under the mutex so a hook between checking the flag and starting to wait
        // cannot miss the wakeup.
        const std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int reached_ = 0;
    bool open_ = false;
};

} // namespace

// Three writes give two replaces: one for the held batch, and one for the later batch that carries
// the other two writes.
TEST_F(FileStoreTest, BackgroundBatchesReadBackAtOnceAndLandInOrder)
{
    WorkerGate gate;
    store.setBackgroundCommit(true);
    store.setBeforeCommit(gate.hook());
    const QString S = QStringLiteral("S"), x = QStringLiteral("x"), y = QStringLiteral("y");

    store.write(kApp, S, x, QStringLiteral("1"));
    // Makes sure the worker holds the first batch before the next writes, so they queue behind it
    // instead of landing with it.
    ASSERT_TRUE(gate.awaitReached(1));
    EXPECT_EQ(store.read(kApp, S, x, {}), QStringLiteral("1"));
    EXPECT_EQ(FileSettingsStore(dir.path()).read(kApp, S, x, QStringLiteral("none")), QStringLiteral("none"))
        << "nothing is in place before the worker lands it";

    // Both join the held run; the first is carried by the second.
    store.write(kApp, S, y, QStringLiteral("2"));
    store.write(kApp, S, x, QStringLiteral("3"));
    EXPECT_EQ(store.read(kApp, S, x, {}), QStringLiteral("3"));
    EXPECT_EQ(store.read(kApp, S, y, {}), QStringLiteral("2"));

    gate.open();
    // Waits until the worker has landed everything queued; the file is compared only after that.
    store.flush();
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nx=3\ny=2\n"));
    EXPECT_EQ(store.replaces(), 2) << "the batch a later one carried is not landed on its own";
    EXPECT_EQ(folderEntries(folder()), QStringList({"settings.ini", "settings.ini.lock"}));
    EXPECT_EQ(store.read(kApp, S, y, {}), QStringLiteral("2"));
}

// The run keeps the lock until its last batch is in place: another program
// writing meanwhile waits, and then builds on the run's writes.
TEST_F(FileStoreTest, OtherProgramsWaitForTheBackgroundRun)
{
    // The other program starts before the run: a child forked during it would
    // share the run's hold on the lock.
    int go[2], started[2];
    // go tells the child to start; started tells the parent the child has opened its store and is
    // about to write.
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(started), 0);
    const pid_t other = test::spawnChild([&] {
        ::close(go[1]);
        ::close(started[0]);
        char c;
        // If the parent ends without sending go, the read returns 0 and the child exits with 3.
        if (::read(go[0], &c, 1) != 1)
            return 3;
        FileSettingsStore own(dir.path());
        (void)!::write(started[1], "s", 1);
        own.write(kApp, QStringLiteral("S"), QStringLiteral("theirs"), QStringLiteral("2"));
        return 0;
    });
    ASSERT_GT(other, 0);
    ::close(go[0]);
    ::close(started[1]);

    WorkerGate gate;
    store.setBackgroundCommit(true);
    store.setBeforeCommit(gate.hook());
    store.write(kApp, QStringLiteral("S"), QStringLiteral("mine"), QStringLiteral("1"));
    ASSERT_TRUE(gate.awaitReached(1));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    char c;
    ASSERT_EQ(::read(started[0], &c, 1), 1);
    ::close(started[0]);
    // Long enough for the other program to have written, had it not waited.
    ::usleep(300 * 1000);
    // A return of 0 from waitpid means the child is still running, blocked behind the run's lock.
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program did not wait for the lock";

    gate.open();
    EXPECT_EQ(test::childExitCode(other), 0);
    // theirs follows mine, so the other program read the run's write before adding its own.
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nmine=1\ntheirs=2\n"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("theirs"), {}), QStringLiteral("2"));
}

// A batch the worker cannot land is told on the store's own thread, as soon
// as its event loop runs, and the file stays as it was; the store then reads
// the disk again instead of what it failed to write.
TEST_F(FileStoreTest, BackgroundFailureIsToldAndLeavesTheFile)
{
    // The notice callback records the text, checks which thread it runs on, and ends the event
    // loop. The loop is also ended by a ten-second timer, so the test cannot hang if no notice
    // comes.
    const QString S = QStringLiteral("S"), x = QStringLiteral("x");
    store.write(kApp, S, x, QStringLiteral("1"));
    QEventLoop loop;
    QStringList told;
    bool onOwnThread = true;
    const auto self = std::this_thread::get_id();
    store.setNotice([&](const QString& text) {
        told.append(text);
        onOwnThread = onOwnThread && std::this_thread::get_id() == self;
        loop.quit();
    });
    store.setBackgroundCommit(true);
    // What stands where the file goes cannot be replaced by a file.
    store.setBeforeCommit([&] {
        QFile::rename(file(), file() + QStringLiteral(".kept"));
        QDir().mkdir(file());
    });

    store.write(kApp, S, x, QStringLiteral("2"));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("The settings could not be saved: cannot write "))) << told.first().toStdString();
    EXPECT_TRUE(onOwnThread);
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_EQ(fileBytes(file() + QStringLiteral(".kept")), QByteArray("[S]\nx=1\n"));
    EXPECT_TRUE(folderEntries(folder()).filter(QStringLiteral(".tmp-")).isEmpty());

    QDir().rmdir(file());
    QFile::rename(file() + QStringLiteral(".kept"), file());
    // Reads "1" from the restored file, not the "2" that failed to land.
    EXPECT_EQ(store.read(kApp, S, x, {}), QStringLiteral("1"));

    store.setBeforeCommit({});
    store.write(kApp, S, x, QStringLiteral("3"));
    store.flush();
    // The successful write adds no second notice.
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nx=3\n"));
}

// The store is destroyed while its worker still sleeps in the hook. The destructor must let that
// batch land, so the file holds k=v afterwards.
TEST_F(FileStoreTest, EndingTheStoreLandsWhatIsStillBeingSaved)
{
    {
        FileSettingsStore own(dir.path());
        own.setBackgroundCommit(true);
        own.setBeforeCommit([] { ::usleep(200 * 1000); });
        own.write(kApp, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    }
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nk=v\n"));
}

// Exercises the in-memory fake. A read that finds nothing adds no key. A batch of two writes
// counts as one batch. The value " 1" keeps its leading space. Matching ignores case, and "dat"
// does not match "dat 1", so keys match whole. While failWrites is on, a write throws and changes
// neither the value nor the batch count. The write after it counts a batch but overwrites an
// existing key, so keyCount stays 2.
TEST(MemoryStore, CaseRulesBatchesAndRefusal)
{
    MemoryStore m;
    EXPECT_EQ(m.read(kApp, QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1")),
              QStringLiteral("1"));
    EXPECT_EQ(m.keyCount(), 0);

    m.writeBatch(kApp, {{QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("0")},
                        {QStringLiteral("logging"), QStringLiteral("dat 1"), QStringLiteral(" 1")}});
    EXPECT_EQ(m.batches(), 1);
    EXPECT_EQ(m.keyCount(), 2);
    EXPECT_EQ(m.read(QStringLiteral("KANDREL"), QStringLiteral("LOGGING"), QStringLiteral("KeepLog"), {}),
              QStringLiteral("0"));
    EXPECT_TRUE(m.contains(kApp, QStringLiteral("LOGGING"), QStringLiteral("DAT 1")));
    EXPECT_FALSE(m.contains(kApp, QStringLiteral("Logging"), QStringLiteral("dat")));

    m.failWrites(true);
    EXPECT_THROW(m.write(kApp, QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1")), StoreError);
    EXPECT_EQ(m.batches(), 1);
    EXPECT_EQ(m.read(kApp, QStringLiteral("Logging"), QStringLiteral("keeplog"), {}), QStringLiteral("0"));
    m.failWrites(false);
    m.write(kApp, QStringLiteral("Logging"), QStringLiteral("keeplog"), QStringLiteral("1"));
    EXPECT_EQ(m.batches(), 2);
    EXPECT_EQ(m.keyCount(), 2);
}

namespace {

// Adds one to S/n as it stands.
SettingsStore::Change addOne(QString* seen = nullptr)
{
    // Reads S/n through the Reader it is given, with "0" as the default, and records what it saw
    // if asked. It returns one write of that number plus one; text that is not a number converts
    // to 0 and gives "1".
    return [seen](const SettingsStore::Reader& current) {
        const QString was = current.read(QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("0"));
        if (seen)
            *seen = was;
        return QList<SettingsStore::Write>{{QStringLiteral("S"), QStringLiteral("n"), QString::number(was.toInt() + 1)}};
    };
}

} // namespace

// An update made while another store's batch is still with its worker waits
// for it and builds on it, though a plain read would still find the old file.
TEST_F(FileStoreTest, UpdateBuildsOnABatchStillBeingSaved)
{
    // The first update turns n from none into 1 and is held at the gate. The second store's plain
    // read still finds no file. Its update must block on the lock and, once the gate opens, see
    // "1" and write 2. It sees "1" even if the thread reaches the lock only after the gate opens.
    WorkerGate gate;
    store.setBackgroundCommit(true);
    store.setBeforeCommit(gate.hook());
    store.update(kApp, addOne());
    ASSERT_TRUE(gate.awaitReached(1));

    FileSettingsStore other(dir.path());
    ASSERT_EQ(other.read(kApp, QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("none")), QStringLiteral("none"));
    QString seen;
    std::thread second([&] { other.update(kApp, addOne(&seen)); });
    // Let the update reach the lock before the worker lets it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open();
    second.join();
    store.flush();
    EXPECT_EQ(seen, QStringLiteral("1"));
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nn=2\n"));
}

// Within the run that holds the lock, an update reads the newest batch.
TEST_F(FileStoreTest, UpdateJoiningItsOwnRunReadsItsNewestBatch)
{
    // The held write sets n=5. An update in the same store reads that 5 from the batch still with
    // the worker, and queues 6. The empty update after it adds nothing, so the file ends with n=6.
    WorkerGate gate;
    store.setBackgroundCommit(true);
    store.setBeforeCommit(gate.hook());
    store.write(kApp, QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("5"));
    ASSERT_TRUE(gate.awaitReached(1));
    QString seen;
    store.update(kApp, addOne(&seen));
    store.update(kApp, [](const SettingsStore::Reader&) { return QList<SettingsStore::Write>{}; });
    gate.open();
    store.flush();
    EXPECT_EQ(seen, QStringLiteral("5"));
    EXPECT_EQ(fileBytes(file()), QByteArray("[S]\nn=6\n"));
}

// Two plain writes are two batches, one of them to app "Other" with 40. The update must read only
// kApp's value 4, not 40, and makes the third batch. A change that returns no writes leaves the
// count at 3. With failWrites on, the update itself throws StoreError.
TEST(MemoryStoreUpdate, ReadsTheAppsValuesAndWritesWhatTheChangeGives)
{
    MemoryStore store;
    store.write(kApp, QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("4"));
    store.write(QStringLiteral("Other"), QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("40"));
    QString seen;
    store.update(kApp, addOne(&seen));
    EXPECT_EQ(seen, QStringLiteral("4"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("n"), {}), QStringLiteral("5"));
    EXPECT_EQ(store.batches(), 3);
    store.update(kApp, [](const SettingsStore::Reader&) { return QList<SettingsStore::Write>{}; });
    EXPECT_EQ(store.batches(), 3) << "a change that writes nothing is no batch";
    store.failWrites(true);
    EXPECT_THROW(store.update(kApp, addOne()), StoreError);
}
