// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// ostrel-host running a saved form in a virtual X display with a real
// notification area (trayer): the icon shows up there, and a click on it
// arrives in the host's event list, also after the tray was restarted.
// Skipped where those programs are missing.
#include "typelib.h"
#include "host/formdocument.h"
#include "host/hostlibrary.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace com;

// Runs a short X client program and gives its output.
QString x(const QString& display, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()) : QString();
}

// Polls `ready` until it holds or the time is up.
template <class F>
bool waitFor(F ready, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (ready())
            return true;
        QThread::msleep(50);
    }
    return ready();
}

class Background {
public:
    ~Background()
    {
        for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished();
            }
            delete *it;
        }
    }
    QProcess* start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(program, args);
        procs_.push_back(p);
        return p->waitForStarted(5000) ? p : nullptr;
    }
    void kill(QProcess* p)
    {
        p->kill();
        p->waitForFinished(5000);
    }

private:
    std::vector<QProcess*> procs_;
};

TEST(EndToEnd, IconAppearsInTheTrayAndClicksReachTheHostAcrossATrayRestart)
{
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "xdpyinfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";

    QString message;
    ASSERT_TRUE(host::HostLibrary::registerLibrary(OSTREL_LIBRARY, false, &message)) << message.toStdString();
    QTemporaryDir dir;
    const QString form = dir.filePath("tray.ostrel");
    {
        host::FormDocument design(host::FormDocument::Mode::Design);
        ASSERT_TRUE(design.addControl(ostrel::CLSID_cOstrel, {0, 0}, &message)) << message.toStdString();
        auto c = design.controls()[0].dispatch();
        for (auto [id, value] : {std::pair{ostrel::DISPID_InTray, Variant::fromBool(true)},
                                 std::pair{ostrel::DISPID_TrayTip, Variant::fromString(u"End to end")}}) {
            DispParams p{{value}};
            ASSERT_EQ(c->Invoke(id, DISPATCH_PROPERTYPUT, p, nullptr, nullptr), S_OK);
        }
        ASSERT_TRUE(design.save(form, &message)) << message.toStdString();
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DBUS_SESSION_BUS_ADDRESS");  // the tray is the X one, not a desktop bus service

    // The server picks a free display itself and says which on its output:
    // a number chosen here could be taken by a server of a test beside this
    // one meanwhile, and the clients would talk to that one. -noreset: when
    // its last client (a probe below) leaves, the server would reset and
    // refuse a client that comes just then, the tray one run in twenty.
    Background bg;
    QProcess* server = bg.start(
        "Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, env);
    ASSERT_TRUE(server);
    QString number;
    ASSERT_TRUE(waitFor(
        [&] {
            server->waitForReadyRead(50);
            number += QString::fromLatin1(server->readAllStandardOutput());
            return number.endsWith('\n');
        },
        30000))
        << "Xvfb did not start: " << server->readAllStandardError().toStdString();
    const QString display = ":" + number.trimmed();
    env.insert("DISPLAY", display);
    ASSERT_TRUE(waitFor([&] { return !x(display, "xdpyinfo", {}).isEmpty(); }, 30000)) << "Xvfb does not answer";
    const QStringList trayer{"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                             "--SetDockType", "true"};
    QProcess* tray = bg.start("trayer", trayer, env);
    ASSERT_TRUE(tray);
    auto findPanel = [&] {
        return x(display, "xdotool", {"search", "--name", "^panel$"}).split('\n').value(0).trimmed();
    };
    QString panel;
    ASSERT_TRUE(waitFor([&] { return !(panel = findPanel()).isEmpty(); }, 30000))
        << "trayer did not start: " << tray->readAllStandardError().toStdString();

    QProcess* hostProc = bg.start(OSTREL_HOST, {"--run", form}, env);
    ASSERT_TRUE(hostProc);
    QString out;
    auto readOut = [&] {
        hostProc->waitForReadyRead(50);
        out += QString::fromLocal8Bit(hostProc->readAllStandardOutput());
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return readOut().contains("running:"); }, 15000))
        << out.toStdString() << hostProc->readAllStandardError().toStdString();

    // The icon is a window of the host embedded in the tray's panel.
    static const QRegularExpression iconLine(
        R"re("ostrel-host": \("ostrel-host" "ostrel-host"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    // The toolkit gives the icon a new window when a new tray takes over; the
    // host must go on hearing the mouse on it, moves included.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first tray" : "a tray started after the first one was killed");
        if (round == 1) {
            const QString old = panel;
            bg.kill(tray);
            ASSERT_TRUE(waitFor([&] { return findPanel() != old; }, 10000)) << "the tray's panel stays";
            ASSERT_TRUE(tray = bg.start("trayer", trayer, env));
            ASSERT_TRUE(waitFor([&] { return !(panel = findPanel()).isEmpty(); }, 30000)) << "trayer did not start";
        }
        QRegularExpressionMatch icon;
        ASSERT_TRUE(waitFor(
            [&] {
                icon = iconLine.match(x(display, "xwininfo", {"-tree", "-id", panel}));
                return icon.hasMatch();
            },
            30000))
            << "no icon in the tray:\n" << x(display, "xwininfo", {"-tree", "-id", panel}).toStdString();
        const int cx = icon.captured(3).toInt() + icon.captured(1).toInt() / 2;
        const int cy = icon.captured(4).toInt() + icon.captured(2).toInt() / 2;

        const qsizetype from = readOut().size();
        x(display, "xdotool", {"mousemove", "--sync", "0", "0"});
        x(display, "xdotool",
          {"mousemove", "--sync", QString::number(cx - 2), QString::number(cy - 2), "mousemove", "--sync",
           QString::number(cx), QString::number(cy), "click", "1"});
        EXPECT_TRUE(waitFor(
            [&] {
                const QString now = readOut().mid(from);
                return now.contains("event: cOstrel1 MouseMove")
                    && now.contains("event: cOstrel1 MouseDown Button=1, Id=0")
                    && now.contains("event: cOstrel1 MouseUp Button=1, Id=0");
            },
            30000))
            << out.mid(from).toStdString();
    }
}

} // namespace
