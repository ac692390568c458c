// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real pppd takes every option korrin gives it. Only root can give pppd
// peer files (and a mount namespace to hold them), so elsewhere this is skipped. Without kernel PPP
// support (containers, CI) pppd then ends with status 4; with it, it goes on
// to open the device, which shows as well that the options were taken. What
// pppd says when it refuses a dial reaches the reason in its own words.
#include "dial/pppd/pppddialer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace korrin;

namespace {

const char* kPppd = "/usr/sbin/pppd";

class TempFile {
public:
    TempFile(const QString& path, const QByteArray& text) : path_(path)
    {
        QFile f(path);
        ok_ = !QFile::exists(path) && f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    ~TempFile()
    {
        if (ok_)
            QFile::remove(path_);
    }
    bool ok() const { return ok_; }
    // Written, and left for the temporary folder to remove.
    bool keep()
    {
        const bool was = ok_;
        ok_ = false;
        return was;
    }

private:
    QString path_;
    bool ok_ = false;
};

// Why the real pppd cannot be run here with peer files of the test's own;
// empty when it can.
QString sandboxMissing()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root to give pppd peer files of its own");
    if (!QFile::exists(QString::fromLatin1(kPppd)))
        return QStringLiteral("pppd is not installed (Debian package ppp)");
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        return QStringLiteral("cannot make a private mount namespace (unshare -m)");
    return {};
}

// pppd reads peers only from /etc/ppp/peers. The real pppd runs in a mount
// namespace of its own, where a temporary folder stands there, so the
// machine's peer files are neither used nor touched. Returns the folder of
// the "pppd" that does this, empty when it could not be made.
QString sandbox(QTemporaryDir& tmp, const QStringList& peerNames)
{
    const QString peers = tmp.filePath(QStringLiteral("peers"));
    if (!QDir().mkpath(peers))
        return {};
    // A device that is never a modem; "plugin" here serves the case of a user
    // who may not give it on the command line.
    for (const QString& name : peerNames) {
        if (!TempFile(peers + u'/' + name, "/dev/null\n115200\nnoauth\nplugin passwordfd.so\n").keep())
            return {};
    }
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    if (!QDir().mkpath(bin))
        return {};
    TempFile wrapper(bin + QStringLiteral("/pppd"),
                     "#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$0\" /etc/ppp/peers && exec "
                         + QByteArray(kPppd) + " \"$@\"' \"" + QFile::encodeName(peers) + "\" \"$@\"\n");
    if (!wrapper.keep())
        return {};
    QFile::setPermissions(bin + QStringLiteral("/pppd"), QFile::ReadOwner | QFile::ExeOwner);
    return bin;
}

// Dials and waits until pppd has ended, or 10 s; the last state reported.
LinkStatus dialToTheEnd(PppdDialer& d, bool& ended)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/bin");   // the real pppd through the wrapper, never a fake
    LinkStatus last;
    d.setLinkListener([&](const LinkStatus& s) { last = s; });
    d.call(dial::Dial);
    QDeadlineTimer deadline(10000);
    while (d.pid() != 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    qputenv("PATH", path);
    ended = d.pid() == 0;
    return last;
}

TEST(RealPppd, AcceptsEveryOptionKorrinGives)
{
    if (const QString why = sandboxMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // "provider" is the peer a phone number goes through.
    const QString peer = QStringLiteral("korrin-test");
    const QString bin = sandbox(tmp, {peer, QStringLiteral("provider")});
    ASSERT_FALSE(bin.isEmpty());

    struct Case {
        bool phone;
        const char* password;
        const char* domain;
        bool pluginOnCommandLine;
    };
    const Case cases[] = {
        {false, "", "", true},         {false, "pw 1", "", true},    {false, "pw 1", "CORP", true},
        {false, "pw 1", "CORP", false}, {true, "", "", true},        {true, "pw 1", "", true},
        {true, "pw 1", "CORP", true},
    };
    for (const Case& c : cases) {
        PppdDialer d;
        d.fallbackDirs = {bin};
        d.pluginOnCommandLine = c.pluginOnCommandLine;
        if (c.phone)
            d.setText(dial::PhoneNumber, QStringLiteral("+49 (30) 123-45"));
        else
            d.setText(dial::EntryName, peer);
        d.setText(dial::UserName, QStringLiteral("bob"));
        d.setText(dial::Password, QString::fromLatin1(c.password));
        d.setText(dial::Domain, QString::fromLatin1(c.domain));
        SCOPED_TRACE(d.arguments(3).join(u' ').toStdString());

        bool ended = false;
        const LinkStatus last = dialToTheEnd(d, ended);
        if (!ended) {
            // Still running after 10 s: it took the options and is dialling.
            d.call(dial::HangUp);
            continue;
        }
        ASSERT_EQ(last.state, LinkState::Failed);
        EXPECT_NE(last.code, 2) << last.reason.toStdString();   // an option refused
        EXPECT_NE(last.code, 3) << last.reason.toStdString();   // not setuid root
    }
}

TEST(RealPppd, AMissingPeerFileIsToldInPppdsOwnWords)
{
    if (const QString why = sandboxMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bin = sandbox(tmp, {});
    ASSERT_FALSE(bin.isEmpty());

    PppdDialer d;
    d.fallbackDirs = {bin};
    d.setText(dial::EntryName, QStringLiteral("MyConnection"));
    d.setText(dial::UserName, QStringLiteral("bob"));
    d.setText(dial::Password, QStringLiteral("pw-MyConnection-1"));
    bool ended = false;
    const LinkStatus last = dialToTheEnd(d, ended);
    ASSERT_TRUE(ended);
    EXPECT_EQ(last.state, LinkState::Failed);
    EXPECT_EQ(last.code, 2);
    EXPECT_EQ(last.reason, QStringLiteral("pppd refused its options: Can't open options file "
                                          "/etc/ppp/peers/MyConnection: No such file or directory"));
    const QStringList lines = d.lastLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("pppd: Can't open options file /etc/ppp/peers/MyConnection: "
                                                     "No such file or directory")))
        << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("pw-MyConnection-1")));
}

} // namespace
