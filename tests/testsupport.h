// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The fakes every window test builds the program with.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QWidget>
#include <stdexcept>

#include "dial/dialer.h"
#include "fakes/fakeclock.h"
#include "fakes/fakeuihost.h"
#include "fakes/memorystore.h"
#include "fakes/recordingdialer.h"
#include "fakes/recordinglauncher.h"
#include "fakes/recordingnotifier.h"
#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/notifier.h"
#include "platform/platform.h"
#include "platform/uihost.h"
#include "storage/settingsstore.h"
#include "storage/sodiumsecrets.h"

namespace korrin::test {

struct TestPlatform {
    // A Wednesday, noon: standard rate with the default tariff.
    FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0))};
    MemoryStore store;
    SodiumSecrets secrets{SodiumSecrets::minimumCost()};
    RecordingDialer dialer;
    RecordingLauncher launcher;
    FakeUiHost ui;
    RecordingNotifier notifier;
    Platform platform{clock, store, secrets, dialer, launcher, ui, notifier};

    QString get(const QString& section, const QString& key, const QString& def = QStringLiteral("<absent>")) const
    {
        return store.read(kApp, section, key, def);
    }
    void put(const QString& section, const QString& key, const QString& value)
    {
        store.write(kApp, section, key, value);
    }
};

// Finds a widget by object name below a root, failing the test when missing.
template <typename T>
T* find(QObject* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        throw std::runtime_error(std::string("no widget named ") + name);
    return w;
}

// Runs posted events, deferred deletes included.
void processEvents();

} // namespace korrin::test

// A file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a fixture file, making its folder; a fixture that cannot be written
// stops the test.
inline void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

#include <functional>
#include <sys/types.h>

namespace korrin::test {
// Runs f in a forked child that never returns into the test; what f returns
// (4 if it throws) is the child's exit code.
pid_t spawnChild(const std::function<int()>& f);
// The child's exit code, or -1 when it did not exit normally.
int childExitCode(pid_t pid);
// Runs events, with short pauses, until done() holds; false when it still
// does not after timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
} // namespace korrin::test
