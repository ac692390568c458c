// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file under writers that die at any moment, and under two
// programs that read and write it at once.
#include "storage/filestore.h"
#include "storage/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "testsupport.h"

using namespace korrin;

namespace {

constexpr int kKeys = 20;
const QString kSection = QStringLiteral("S");

QString counterKey(int k) { return QStringLiteral("k%1").arg(k); }
// A value whose length changes with the counter, so a file cut short or
// mixed from two versions cannot pass for a whole one.
QString padFor(qint64 counter) { return QString(int(counter % 97), u'x'); }



// Reads one counter from the pipe, waiting at most ten seconds.
bool readAck(int fd, qint64& value)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1)
        return false;
    return ::read(fd, &value, sizeof value) == ssize_t(sizeof value);
}

void pause(std::chrono::nanoseconds d)
{
    timespec ts{time_t(d.count() / 1000000000), long(d.count() % 1000000000)};
    while (::nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A writer killed with SIGKILL at random moments, a thousand times: after
// every kill the file holds one whole batch, every line readable, and at most
// one batch newer than the last the writer reported done. When batches land
// before writeBatch returns, it is also no older than that one; in the
// background mode the batches still with the worker are lost instead.
class CrashSafety : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Landing, CrashSafety, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InTheBackground" : "BeforeReturning"; });

TEST_P(CrashSafety, WriterKilledAtRandomMomentsLeavesAWholeFile)
{
    constexpr int kKills = 1000;
    const bool background = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/kandrel");
    const QString file = folder + QStringLiteral("/settings.ini");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const QRegularExpression entryLine(QStringLiteral("^(k[0-9]+|pad)=x*[0-9]*$"));

    qint64 acked = 0;       // newest batch known to have landed
    double batchNs = 2e6;   // running mean of one batch's time, to aim the kills
    int midWrite = 0;       // kills that left a writer's temporary file behind
    bool landedOnce = false; // a file once there must stay
    for (int kill = 0; kill < kKills; ++kill) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t writer = test::spawnChild([&] {
            ::close(acks[0]);
            FileSettingsStore own(dir.path());
            own.setBackgroundCommit(background);
            for (;;) {
                const qint64 n = own.read(kApp, kSection, counterKey(0), QStringLiteral("0")).toLongLong() + 1;
                QList<SettingsStore::Write> writes;
                for (int k = 0; k < kKeys; ++k)
                    writes.append({kSection, counterKey(k), QString::number(n)});
                writes.append({kSection, QStringLiteral("pad"), padFor(n)});
                own.writeBatch(kApp, writes);
                if (::write(acks[1], &n, sizeof n) != ssize_t(sizeof n))
                    return 5;
            }
        });
        ASSERT_GT(writer, 0);
        ::close(acks[1]);

        // Let it finish none, one or two batches, then strike anywhere within
        // the next one and a half batch times.
        const int wait = int(rng() % 3);
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < wait; ++i) {
            qint64 n = 0;
            ASSERT_TRUE(readAck(acks[0], n)) << "the writer stopped reporting at kill " << kill;
            acked = std::max(acked, n);
            const auto now = std::chrono::steady_clock::now();
            if (i > 0)
                batchNs = 0.8 * batchNs + 0.2 * double(std::chrono::nanoseconds(now - last).count());
            last = now;
        }
        pause(std::chrono::nanoseconds(qint64(std::uniform_real_distribution<double>(0, 1.5 * batchNs)(rng))));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status;
        for (qint64 n = 0; ::read(acks[0], &n, sizeof n) == ssize_t(sizeof n);)
            acked = std::max(acked, n);
        ::close(acks[0]);

        const QStringList entries = folderEntries(folder);
        if (entries.filter(QStringLiteral(".settings.ini.tmp-")).size() > 0)
            ++midWrite;
        ASSERT_TRUE(entries.filter(QStringLiteral("damaged")).isEmpty()) << entries.join(u' ').toStdString();
        // Killed before the first batch landed; in the background mode a
        // batch reported done may not have landed yet either.
        if (!entries.contains(QStringLiteral("settings.ini")) && (background ? !landedOnce : acked == 0))
            continue;
        landedOnce = true;

        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "kill " << kill;
        const QByteArray text = f.readAll();
        ASSERT_TRUE(text.endsWith('\n')) << "kill " << kill << ": " << text.constData();
        const QList<QByteArray> lines = text.chopped(1).split('\n');
        ASSERT_EQ(lines.size(), kKeys + 2) << "kill " << kill << ": " << text.constData();
        ASSERT_EQ(lines[0], "[S]");
        for (const QByteArray& l : lines.mid(1))
            ASSERT_TRUE(entryLine.match(QString::fromLatin1(l)).hasMatch()) << "kill " << kill << ": " << l.constData();

        FileSettingsStore reader(dir.path());
        const qint64 n = reader.read(kApp, kSection, counterKey(0), {}).toLongLong();
        ASSERT_TRUE(n <= acked + 1 && (background || n >= acked)) << "kill " << kill << ": file " << n << ", reported " << acked;
        for (int k = 1; k < kKeys; ++k)
            ASSERT_EQ(reader.read(kApp, kSection, counterKey(k), {}), QString::number(n)) << "kill " << kill;
        ASSERT_EQ(reader.read(kApp, kSection, QStringLiteral("pad"), {}), padFor(n)) << "kill " << kill;
        acked = n; // a batch that landed unreported is the next writer's starting point
    }
    std::cout << "[          ] " << kKills << " kills, " << midWrite << " inside a write, last batch " << acked
              << std::endl;
    // Kills that all fell between batches would prove nothing.
    EXPECT_GE(midWrite, kKills / 100);

    // The next writer clears what the killed ones left behind.
    FileSettingsStore store(dir.path());
    store.write(kApp, kSection, QStringLiteral("after"), QStringLiteral("1"));
    EXPECT_EQ(folderEntries(folder), QStringList({"settings.ini", "settings.ini.lock"}));
}

// Two programs each counting up their own keys by read-modify-write, and
// landing batches, at the same time: every increment and every batch of both
// is in the final file.
TEST_P(CrashSafety, TwoProgramsReadModifyWriteLoseNothing)
{
    const bool background = GetParam();
    constexpr int kRounds = 150;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto program = [&](int who) {
        return test::spawnChild([&, who] {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            FileSettingsStore own(dir.path());
            own.setBackgroundCommit(background);
            const QString mine = QStringLiteral("Program %1").arg(who);
            const QString batch = QStringLiteral("Batch %1").arg(who);
            const QString other = QStringLiteral("Program %1").arg(3 - who);
            int otherSeen = 0;
            for (int round = 1; round <= kRounds; ++round) {
                // The read goes through the store's cache, which the other
                // program's writes must have made stale.
                const int count = own.read(kApp, mine, QStringLiteral("count"), QStringLiteral("0")).toInt();
                if (count != round - 1)
                    return 10;
                own.write(kApp, mine, QStringLiteral("count"), QString::number(count + 1));
                if (round % 5 == 0) {
                    QList<SettingsStore::Write> writes;
                    for (int k = 0; k < kKeys; ++k)
                        writes.append({batch, counterKey(k), QString::number(round)});
                    own.writeBatch(kApp, writes);
                }
                // The other program's count, read along, never goes backwards.
                const int seen = own.read(kApp, other, QStringLiteral("count"), QStringLiteral("0")).toInt();
                if (seen < otherSeen)
                    return 11;
                otherSeen = seen;
            }
            return 0;
        });
    };
    const pid_t a = program(1), b = program(2);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_EQ(test::childExitCode(a), 0);
    EXPECT_EQ(test::childExitCode(b), 0);

    FileSettingsStore fresh(dir.path());
    for (int who : {1, 2}) {
        EXPECT_EQ(fresh.read(kApp, QStringLiteral("program %1").arg(who), QStringLiteral("count"), {}),
                  QString::number(kRounds))
            << who;
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(fresh.read(kApp, QStringLiteral("batch %1").arg(who), counterKey(k), {}), QString::number(kRounds))
                << who << " " << k;
    }
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/kandrel")).entryList({QStringLiteral("*damaged*")}).isEmpty());
}
