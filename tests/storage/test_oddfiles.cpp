// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Odd and hostile things where the settings file, its lock and the key
// belong: start-up never hangs, crashes or follows a link out of the folder,
// memory stays bounded, the user hears once, and a save mends what it can.
#include "platform/hardening.h"
#include "storage/filestore.h"
#include "storage/settingsstore.h"
#include "storage/sodiumsecrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/fakeuihost.h"
#include "storage/wipe.h"
#include "testsupport.h"

using namespace korrin;
using namespace std::chrono_literals;

namespace {

const QString kSection = QStringLiteral("Connection");
const QString kAbsent = QStringLiteral("<default>");



QByteArray enc(const QString& s) { return QFile::encodeName(s); }

struct stat lstatOf(const QString& path)
{
    struct stat st {};
    ::lstat(enc(path).constData(), &st);
    return st;
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0;
}

// Every entry below a folder with its type, size, mode and contents' digest,
// to show that nothing there changed.
QStringList snapshot(const QString& root)
{
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                        QDir::Name)) {
            const QString p = dir + u'/' + name;
            const struct stat st = lstatOf(p);
            QString line = QStringLiteral("%1 %2 %3 %4").arg(p).arg(st.st_mode, 0, 8).arg(st.st_size).arg(st.st_uid);
            if (S_ISREG(st.st_mode))
                line += u' ' + QString::number(qHash(fileBytes(p)));
            out << line;
            if (S_ISDIR(st.st_mode))
                walk(p);
        }
    };
    walk(root);
    return out;
}

// The child's peak resident memory above what it started with, in kB: the
// peak is reset first, so what the parent had before the fork does not count.
struct PeakMemory {
    long startKb = 0;
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        startKb = field("VmRSS:");
    }
    static long field(const char* name)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qsizetype(strlen(name))).trimmed().split(' ').first().toLong();
        return -1;
    }
    long grownKb() const { return field("VmHWM:") - startKb; }
};

// What a child found, sent to the parent as lines of text.
struct Report {
    QStringList lines;
    bool has(const QString& line) const { return lines.contains(line); }
    QString value(const QString& key) const
    {
        for (const QString& l : lines)
            if (l.startsWith(key + u'='))
                return l.mid(key.size() + 1);
        return QStringLiteral("<missing %1>").arg(key);
    }
};

// Runs f in a child with a pipe to write its report to; fails the test when
// the child takes longer than `bound` (then it is killed) or does not end
// normally.
Report runChild(std::chrono::milliseconds bound, const std::function<void(QStringList&)>& f)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = test::spawnChild([&] {
        ::close(pipeFds[0]);
        QStringList out;
        f(out);
        const QByteArray text = out.join(u'\n').toUtf8();
        return ::write(pipeFds[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 5;
    });
    ::close(pipeFds[1]);
    QByteArray text;
    bool timedOut = false;
    for (;;) {
        const auto left = bound - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0ms || ::poll(&p, 1, int(left.count())) <= 0) {
            timedOut = true;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, n);
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    const int code = test::childExitCode(pid);
    EXPECT_FALSE(timedOut) << "the child did not finish within " << bound.count() << " ms";
    EXPECT_EQ(code, 0) << "the child crashed or failed";
    Report r;
    if (!text.isEmpty())
        r.lines = QString::fromUtf8(text).split(u'\n');
    return r;
}

bool isRoot() { return ::geteuid() == 0; }
constexpr uid_t kOtherUser = 65534;

// An odd thing put where a file is expected. `outside` is a folder beside the
// program's own, for link targets; the maker returns false when it cannot be
// made here (not root).
struct OddThing {
    const char* what;
    std::function<bool(const QString& path, const QString& outside)> make;
    // For the settings file: a link to a plain file of ours that is read and
    // written through.
    bool followed = false;
};

QByteArray validSettings()
{
    return "[Connection]\nlogin=from-the-file\n";
}

// 20 MB of sound lines: too large whatever it holds.
QByteArray twentyMegabytes()
{
    QByteArray b = validSettings();
    const QByteArray line = "pad=" + QByteArray(95, 'x') + '\n';
    while (b.size() < 20 * 1024 * 1024)
        b += line;
    return b;
}

QByteArray manySections(int n)
{
    QByteArray b = validSettings();
    b.reserve(qsizetype(n) * 22);
    for (int i = 0; i < n; ++i)
        b += "[Section " + QByteArray::number(i) + "]\nk=v\n";
    return b;
}

const QList<OddThing>& oddThings()
{
    static const QList<OddThing> things{
        {"a FIFO", [](const QString& p, const QString&) { return ::mkfifo(enc(p).constData(), 0600) == 0; }},
        {"a folder", [](const QString& p, const QString&) { return QDir().mkdir(p); }},
        {"a link to a plain file elsewhere",
         [](const QString& p, const QString& outside) {
             writeFileBytes(outside + QStringLiteral("/target"), validSettings());
             ::chmod(enc(outside + QStringLiteral("/target")).constData(), 0600);
             return QFile::link(outside + QStringLiteral("/target"), p);
         },
         true},
        {"a dangling link",
         [](const QString& p, const QString& outside) { return QFile::link(outside + QStringLiteral("/nothing"), p); }},
        {"a link to /dev/zero", [](const QString& p, const QString&) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
        {"/dev/zero itself",
         [](const QString& p, const QString&) {
             return isRoot() && ::mknod(enc(p).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
         }},
        {"a 20 MB file", [](const QString& p, const QString&) { writeFileBytes(p, twentyMegabytes()); return true; }},
        {"500,000 sections", [](const QString& p, const QString&) { writeFileBytes(p, manySections(500000)); return true; }},
        {"another user's file",
         [](const QString& p, const QString&) {
             writeFileBytes(p, validSettings());
             return isRoot() && ::chown(enc(p).constData(), kOtherUser, kOtherUser) == 0;
         }},
    };
    return things;
}

// Generous for a start-up that only reads a few kilobytes; a reader that
// follows a 20 MB file or /dev/zero needs far more.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's redzones and quarantine several times every allocation.
constexpr long kMemoryBoundKb = 4 * 64 * 1024;
#else
constexpr long kMemoryBoundKb = 64 * 1024;
#endif
// Before the mend a pipe hung start-up for good; the bound leaves room for a
// machine busy with other builds.
constexpr auto kStartBound = 10000ms;

double cpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

class OddFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString config = dir.path() + QStringLiteral("/config");
    QString data = dir.path() + QStringLiteral("/data");
    QString outside = dir.path() + QStringLiteral("/elsewhere");
    QString settingsFolder = config + QStringLiteral("/kandrel");
    QString settingsFile = settingsFolder + QStringLiteral("/settings.ini");
    QString keyFolder = data + QStringLiteral("/kandrel");
    QString keyFile = keyFolder + QStringLiteral("/secret.key");

    void SetUp() override
    {
        QDir().mkpath(settingsFolder);
        QDir().mkpath(keyFolder);
        QDir().mkpath(outside);
        ::chmod(enc(settingsFolder).constData(), 0700);
        ::chmod(enc(keyFolder).constData(), 0700);
        // Something of the user's out there that must never change.
        writeFileBytes(outside + QStringLiteral("/victim"), "precious\n");
        ::chmod(enc(outside + QStringLiteral("/victim")).constData(), 0644);
    }

    QStringList copiesOf(const QString& name, const QString& folder) const
    {
        return QDir(folder).entryList({name + QStringLiteral(".damaged-*")},
                                      QDir::AllEntries | QDir::System | QDir::Hidden);
    }
};

} // namespace

// Each odd thing as settings.ini: start-up reads defaults within a bound and
// tells the user once; the first save puts the thing aside (a link as a link)
// and writes a plain file, and nothing outside the folder changes. A link to
// a plain file of ours is read and written through instead.
TEST_F(OddFiles, SettingsFile)
{
    for (const OddThing& t : oddThings()) {
        SCOPED_TRACE(t.what);
        QDir(settingsFolder).removeRecursively();
        QDir(outside).removeRecursively();
        SetUp();
        if (!t.make(settingsFile, outside)) {
            std::cout << "[   SKIP   ] settings.ini as " << t.what << ": needs root" << std::endl;
            continue;
        }
        const QStringList outsideBefore = snapshot(outside);

        const Report start = runChild(kStartBound, [&](QStringList& out) {
            PeakMemory mem;
            FileSettingsStore store(config);
            int notices = 0;
            store.setNotice([&](const QString& text) {
                ++notices;
                out << QStringLiteral("notice=") + text;
            });
            for (int i = 0; i < 3; ++i)
                out << QStringLiteral("login=") + store.read(kApp, kSection, QStringLiteral("login"), kAbsent);
            out << QStringLiteral("notices=%1").arg(notices);
            out << QStringLiteral("grownKb=%1").arg(mem.grownKb());
        });
        ASSERT_FALSE(start.lines.isEmpty());
        EXPECT_EQ(start.value(QStringLiteral("login")), t.followed ? QStringLiteral("from-the-file") : kAbsent);
        EXPECT_EQ(start.value(QStringLiteral("notices")), t.followed ? QStringLiteral("0") : QStringLiteral("1"));
        if (!t.followed) {
            EXPECT_TRUE(start.value(QStringLiteral("notice")).contains(settingsFile))
                << start.value(QStringLiteral("notice")).toStdString();
        }
        EXPECT_LT(start.value(QStringLiteral("grownKb")).toLong(), kMemoryBoundKb);
        EXPECT_EQ(snapshot(outside), outsideBefore) << "reading changed something outside";

        const Report save = runChild(kStartBound, [&](QStringList& out) {
            PeakMemory mem;
            FileSettingsStore store(config);
            store.setNotice([](const QString&) {});
            try {
                store.write(kApp, kSection, QStringLiteral("phon"), QStringLiteral("123"));
                out << QStringLiteral("saved=yes");
            } catch (const StoreError& e) {
                out << QStringLiteral("saved=") + QString::fromLocal8Bit(e.what());
            }
            out << QStringLiteral("grownKb=%1").arg(mem.grownKb());
        });
        EXPECT_EQ(save.value(QStringLiteral("saved")), QStringLiteral("yes"));
        EXPECT_LT(save.value(QStringLiteral("grownKb")).toLong(), kMemoryBoundKb);
        std::cout << "[          ] settings.ini as " << t.what << ": peak grew by "
                  << start.value(QStringLiteral("grownKb")).toStdString() << " kB reading, "
                  << save.value(QStringLiteral("grownKb")).toStdString() << " kB saving" << std::endl;

        FileSettingsStore after(config);
        EXPECT_EQ(after.read(kApp, kSection, QStringLiteral("phon"), kAbsent), QStringLiteral("123"));
        if (t.followed) {
            EXPECT_TRUE(S_ISLNK(lstatOf(settingsFile).st_mode)) << "the link was replaced";
            EXPECT_EQ(fileBytes(outside + QStringLiteral("/target")), validSettings() + "phon=123\n");
            EXPECT_EQ(after.read(kApp, kSection, QStringLiteral("login"), kAbsent), QStringLiteral("from-the-file"));
            EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList({"target", "victim"}))
                << "a temporary file left beside the target";
            EXPECT_TRUE(copiesOf(QStringLiteral("settings.ini"), settingsFolder).isEmpty());
        } else {
            EXPECT_TRUE(S_ISREG(lstatOf(settingsFile).st_mode));
            EXPECT_EQ(lstatOf(settingsFile).st_uid, ::geteuid());
            EXPECT_EQ(fileBytes(settingsFile), QByteArray("[Connection]\nphon=123\n"));
            EXPECT_EQ(copiesOf(QStringLiteral("settings.ini"), settingsFolder).size(), 1) << "the odd thing is kept aside";
            EXPECT_EQ(snapshot(outside), outsideBefore) << "saving changed something outside";
        }
    }
}

// Each odd thing as secret.key under a sealed password: start-up gives an
// empty password within a bound and tells the user once; the next protect
// keeps the thing aside and makes a new private key, leaving what a link
// points to alone.
TEST_F(OddFiles, KeyFile)
{
    for (const OddThing& t : oddThings()) {
        SCOPED_TRACE(t.what);
        QDir(keyFolder).removeRecursively();
        QDir(outside).removeRecursively();
        SetUp();
        const QString sealed = SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).protect(QStringLiteral("dial-me"));
        const QByteArray goodKey = fileBytes(keyFile);
        QFile::remove(keyFile);
        if (!t.make(keyFile, outside)) {
            std::cout << "[   SKIP   ] secret.key as " << t.what << ": needs root" << std::endl;
            continue;
        }
        if (t.followed)
            writeFileBytes(outside + QStringLiteral("/target"), goodKey); // the very key, but behind a link
        const QStringList outsideBefore = snapshot(outside);

        const Report start = runChild(kStartBound, [&](QStringList& out) {
            PeakMemory mem;
            SodiumSecrets secrets(SodiumSecrets::minimumCost(), keyFolder);
            int notices = 0;
            secrets.setNotice([&](const QString& text) {
                ++notices;
                out << QStringLiteral("notice=") + text;
            });
            for (int i = 0; i < 3; ++i)
                out << QStringLiteral("password=") + secrets.unprotect(sealed);
            out << QStringLiteral("notices=%1").arg(notices);
            out << QStringLiteral("grownKb=%1").arg(mem.grownKb());
        });
        ASSERT_FALSE(start.lines.isEmpty());
        EXPECT_EQ(start.value(QStringLiteral("password")), QString());
        EXPECT_EQ(start.value(QStringLiteral("notices")), QStringLiteral("1"));
        EXPECT_TRUE(start.value(QStringLiteral("notice")).contains(QStringLiteral("must be typed again"))
                    || start.value(QStringLiteral("notice")).contains(QStringLiteral("type it again")))
            << start.value(QStringLiteral("notice")).toStdString();
        EXPECT_LT(start.value(QStringLiteral("grownKb")).toLong(), kMemoryBoundKb);
        EXPECT_EQ(snapshot(outside), outsideBefore) << "reading changed something outside";
        std::cout << "[          ] secret.key as " << t.what << ": peak grew by "
                  << start.value(QStringLiteral("grownKb")).toStdString() << " kB reading" << std::endl;

        const Report save = runChild(kStartBound, [&](QStringList& out) {
            SodiumSecrets secrets(SodiumSecrets::minimumCost(), keyFolder);
            secrets.setNotice([&](const QString& text) { out << QStringLiteral("notice=") + text; });
            try {
                const QString again = secrets.protect(QStringLiteral("typed again"));
                out << QStringLiteral("opened=") + SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).unprotect(again);
            } catch (const StoreError& e) {
                out << QStringLiteral("opened=") + QString::fromLocal8Bit(e.what());
            }
        });
        EXPECT_EQ(save.value(QStringLiteral("opened")), QStringLiteral("typed again"));
        EXPECT_TRUE(save.value(QStringLiteral("notice")).contains(QStringLiteral("secret.key.damaged-")))
            << save.value(QStringLiteral("notice")).toStdString();
        const struct stat key = lstatOf(keyFile);
        EXPECT_TRUE(S_ISREG(key.st_mode));
        EXPECT_EQ(key.st_mode & 07777, 0600u);
        EXPECT_EQ(key.st_size, 32);
        EXPECT_EQ(copiesOf(QStringLiteral("secret.key"), keyFolder).size(), 1) << "the odd key is kept aside";
        EXPECT_EQ(snapshot(outside), outsideBefore) << "saving changed something outside";
    }
}

// A key that is simply gone: the user hears once, and a new key is made
// without ceremony, since there is nothing to keep.
TEST_F(OddFiles, LostKeyIsToldOnceAndANewOneMade)
{
    SodiumSecrets first(SodiumSecrets::minimumCost(), keyFolder);
    const QString sealed = first.protect(QStringLiteral("dial-me"));
    ASSERT_TRUE(QFile::remove(keyFile));

    QStringList told;
    SodiumSecrets secrets(SodiumSecrets::minimumCost(), keyFolder);
    secrets.setNotice([&](const QString& text) { told << text; });
    EXPECT_EQ(secrets.unprotect(sealed), QString());
    EXPECT_EQ(secrets.unprotect(sealed), QString());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(keyFile)) << told.first().toStdString();
    EXPECT_FALSE(exists(keyFile)) << "reading never makes a key";

    const QString again = secrets.protect(QStringLiteral("typed again"));
    EXPECT_EQ(secrets.unprotect(again), QStringLiteral("typed again"));
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(copiesOf(QStringLiteral("secret.key"), keyFolder).isEmpty());
}

// Loose modes are narrowed when the folder and the key are the user's own.
TEST_F(OddFiles, LooseFolderAndKeyAreNarrowed)
{
    const QString sealed = SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).protect(QStringLiteral("dial-me"));
    ::chmod(enc(keyFile).constData(), 0644);
    ::chmod(enc(keyFolder).constData(), 0755);
    ::chmod(enc(settingsFolder).constData(), 0755);

    EXPECT_EQ(SodiumSecrets(SodiumSecrets::minimumCost(), keyFolder).unprotect(sealed), QStringLiteral("dial-me"));
    EXPECT_EQ(lstatOf(keyFile).st_mode & 07777, 0600u);
    EXPECT_EQ(lstatOf(keyFolder).st_mode & 07777, 0700u);

    FileSettingsStore(config).write(kApp, kSection, QStringLiteral("login"), QStringLiteral("joe"));
    EXPECT_EQ(lstatOf(settingsFolder).st_mode & 07777, 0700u);
}

TEST_F(OddFiles, FolderOfAnotherUserIsRefused)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::chown(enc(settingsFolder).constData(), kOtherUser, kOtherUser), 0);
    ::chmod(enc(settingsFolder).constData(), 0777);
    EXPECT_THROW(FileSettingsStore(config).write(kApp, kSection, QStringLiteral("login"), QStringLiteral("joe")),
                 StoreError);
    EXPECT_FALSE(exists(settingsFile));
    EXPECT_EQ(lstatOf(settingsFolder).st_mode & 07777, 0777u) << "another user's folder is not ours to change";
}

// The lock as a link (to a file elsewhere, or dangling), a FIFO or a folder:
// the write is refused at once with a clear error, and the link's target
// keeps its mode and contents.
TEST_F(OddFiles, LockThatIsNotAPlainFileOfOursIsRefused)
{
    const QString lock = settingsFolder + QStringLiteral("/settings.ini.lock");
    const QString victim = outside + QStringLiteral("/victim");
    struct Case {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a link to a file elsewhere", [&] { return QFile::link(QStringLiteral("../../elsewhere/victim"), lock); }},
        {"a dangling link", [&] { return QFile::link(outside + QStringLiteral("/new-file"), lock); }},
        {"a FIFO", [&] { return ::mkfifo(enc(lock).constData(), 0600) == 0; }},
        {"a folder", [&] { return QDir().mkdir(lock); }},
        {"another user's file",
         [&] {
             writeFileBytes(lock, {});
             return isRoot() && ::chown(enc(lock).constData(), kOtherUser, kOtherUser) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(settingsFolder).removeRecursively();
        SetUp();
        writeFileBytes(settingsFile, validSettings());
        if (!c.make()) {
            std::cout << "[   SKIP   ] lock as " << c.what << ": needs root" << std::endl;
            continue;
        }
        const QStringList outsideBefore = snapshot(outside);
        const Report r = runChild(kStartBound, [&](QStringList& out) {
            try {
                FileSettingsStore(config).write(kApp, kSection, QStringLiteral("login"), QStringLiteral("x"));
                out << QStringLiteral("error=none");
            } catch (const StoreError& e) {
                out << QStringLiteral("error=") + QString::fromLocal8Bit(e.what());
            }
        });
        EXPECT_TRUE(r.value(QStringLiteral("error")).contains(QStringLiteral("settings.ini.lock")))
            << r.value(QStringLiteral("error")).toStdString();
        EXPECT_EQ(fileBytes(settingsFile), validSettings());
        EXPECT_EQ(snapshot(outside), outsideBefore);
        EXPECT_EQ(lstatOf(victim).st_mode & 07777, 0644u);
    }
}

// A program that keeps the lock (stuck, or stopped in a debugger) makes a
// save fail with a clear error after a few seconds instead of hanging; the
// file is left as it was.
TEST_F(OddFiles, LockHeldByAnotherProgramFailsTheWriteInBoundedTime)
{
    FileSettingsStore store(config);
    store.write(kApp, kSection, QStringLiteral("login"), QStringLiteral("joe"));
    const QByteArray before = fileBytes(settingsFile);

    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = test::spawnChild([&] {
        const int fd = ::open(enc(settingsFolder + QStringLiteral("/settings.ini.lock")).constData(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 1;
        char c = 1;
        if (::write(held[1], &c, 1) != 1)
            return 1;
        ::pause();
        return 0;
    });
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);

    const auto start = std::chrono::steady_clock::now();
    try {
        store.write(kApp, kSection, QStringLiteral("login"), QStringLiteral("ann"));
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const StoreError& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("nothing was written"))) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    test::childExitCode(holder);
    ::close(held[0]);
    ::close(held[1]);
    EXPECT_GE(took, 1s) << "gave up before waiting at all";
    EXPECT_LT(took, 10s);
    EXPECT_EQ(fileBytes(settingsFile), before);

    store.write(kApp, kSection, QStringLiteral("login"), QStringLiteral("ann"));
    EXPECT_EQ(store.read(kApp, kSection, QStringLiteral("login"), {}), QStringLiteral("ann"));
}

// The largest file still read (just under both limits) is read and rewritten
// within the same memory bound.
TEST_F(OddFiles, LargestReadableFileStaysWithinBounds)
{
    QByteArray big = validSettings();
    int lines = 2;
    // Room for the one line the save adds.
    for (int s = 0; lines + 2 < FileSettingsStore::kMaxLines; ++s, lines += 2) {
        big += "[Section " + QByteArray::number(s) + "]\n";
        big += "k=\"" + QByteArray(360, 'x') + "\\x41\"\n";
    }
    ASSERT_LT(big.size(), FileSettingsStore::kMaxFileBytes);
    writeFileBytes(settingsFile, big);
    // Wall time only catches a hang; what it costs is the child's CPU time.
    const Report r = runChild(60000ms, [&](QStringList& out) {
        const double cpu = cpuSeconds();
        PeakMemory mem;
        FileSettingsStore store(config);
        out << QStringLiteral("login=") + store.read(kApp, kSection, QStringLiteral("login"), kAbsent);
        out << QStringLiteral("last=")
                + store.read(kApp, QStringLiteral("Section %1").arg((lines - 2) / 2 - 1),
                             QStringLiteral("k"), kAbsent);
        store.write(kApp, kSection, QStringLiteral("phon"), QStringLiteral("1"));
        out << QStringLiteral("grownKb=%1").arg(mem.grownKb());
        out << QStringLiteral("cpu=%1").arg(cpuSeconds() - cpu);
    });
    EXPECT_EQ(r.value(QStringLiteral("login")), QStringLiteral("from-the-file"));
    EXPECT_EQ(r.value(QStringLiteral("last")), QString(360, u'x') + u'A');
    std::cout << "[          ] " << big.size() << " bytes, " << lines << " lines: peak grew by "
              << r.value(QStringLiteral("grownKb")).toStdString() << " kB, "
              << r.value(QStringLiteral("cpu")).toStdString() << " s of CPU to read and save" << std::endl;
    EXPECT_LT(r.value(QStringLiteral("grownKb")).toLong(), kMemoryBoundKb);
    EXPECT_LT(r.value(QStringLiteral("cpu")).toDouble(), 5.0);
}

// Damaged and unusable files put aside pile up no further than the newest few.
TEST_F(OddFiles, OnlyTheNewestCopiesAreKept)
{
    FileSettingsStore store(config);
    store.setNotice([](const QString&) {});
    const int rounds = FileSettingsStore::kKeptCopies + 3;
    for (int i = 0; i < rounds; ++i) {
        QFile::remove(settingsFile);
        if (i % 2)
            writeFileBytes(settingsFile, "[Connection]\nbroken line " + QByteArray::number(i) + "\n");
        else
            ASSERT_TRUE(QFile::link(outside + QStringLiteral("/nothing"), settingsFile));
        store.write(kApp, kSection, QStringLiteral("round"), QString::number(i));
    }
    const QStringList copies = copiesOf(QStringLiteral("settings.ini"), settingsFolder);
    ASSERT_EQ(copies.size(), FileSettingsStore::kKeptCopies) << copies.join(u' ').toStdString();
    SCOPED_TRACE(copies.join(u' ').toStdString());
    QList<QByteArray> broken;
    for (const QString& c : copies)
        if (const QByteArray b = fileBytes(settingsFolder + u'/' + c); !b.isEmpty())
            broken << b;
    // Rounds 3..7 are kept: the damaged ones among them are 3, 5 and 7.
    std::sort(broken.begin(), broken.end());
    EXPECT_EQ(broken, QList<QByteArray>({"[Connection]\nbroken line 3\n", "[Connection]\nbroken line 5\n",
                                         "[Connection]\nbroken line 7\n"}));
}

// The process that holds the clear password cannot be dumped.
TEST(CoreDumps, AreTurnedOff)
{
    const pid_t child = test::spawnChild([] {
        if (!disableCoreDumps())
            return 1;
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        if (core.rlim_cur != 0 || core.rlim_max != 0)
            return 2;
        return ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 3;
    });
    EXPECT_EQ(test::childExitCode(child), 0);
}

// Notices reach the user as message boxes once the event loop runs, never
// from inside the read that found the problem.
TEST(LaterMessages, ShowEachNoticeOnceTheLoopRuns)
{
    FakeUiHost ui;
    const NoticeSink notice = laterMessages(ui);
    notice(QStringLiteral("first"));
    notice(QStringLiteral("second"));
    EXPECT_TRUE(ui.boxes.isEmpty());
    test::processEvents();
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("first"));
    EXPECT_EQ(ui.boxes[1].text, QStringLiteral("second"));
    EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Warning);
}

TEST(WipeText, LeavesSharedCopiesAlone)
{
    QString original = QStringLiteral("secret").repeated(2);
    QString shared = original;
    wipeText(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(original, QStringLiteral("secretsecret"));
}
