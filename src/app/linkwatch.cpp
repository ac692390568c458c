// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/linkwatch.h"

#include <QTimer>

#include "app/form1.h"
#include "app/program.h"
#include "dial/dialer.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "status/frmstatus.h"

namespace korrin {

namespace {

QString sentence(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

} // namespace

LinkWatch::LinkWatch(Platform& platform, Program& program) : p_(platform), program_(program)
{
    p_.dialer.setLinkListener([this](const LinkStatus& s) { onLink(s); });
}

LinkWatch::~LinkWatch()
{
    p_.dialer.setLinkListener(nullptr);
}

void LinkWatch::aboutToDial()
{
    // A redial continues the connection; any other dial starts a new one.
    if (!redialling_) {
        everUp_ = false;
        target_.clear();
        reason_.clear();
    }
    withdrawNotice();
    ++serial_;
    active_ = true;
    up_ = false;
}

void LinkWatch::dialRefused(const QString& reason)
{
    // Handled once the connect sequence has run to its end.
    const quint64 serial = serial_;
    QTimer::singleShot(0, this, [this, serial, reason] {
        if (serial == serial_ && active_)
            lost(reason.isEmpty() ? QStringLiteral("the dialer refused the dial") : reason);
    });
}

void LinkWatch::hungUp()
{
    const bool was = active_;
    active_ = false;
    up_ = false;
    ++serial_;
    withdrawNotice();
    if (was)
        setLine(QStringLiteral("Hung up at %1").arg(p_.clock.fixedTime()));
}

void LinkWatch::onLink(const LinkStatus& s)
{
    // Reports about a line korrin has given up on change nothing.
    if (!active_)
        return;
    if (!s.target.isEmpty())
        target_ = s.target;
    switch (s.state) {
    case LinkState::Idle:
        break;
    case LinkState::Dialling:
        setLine(QStringLiteral("Dialling %1").arg(target_));
        break;
    case LinkState::Up:
        if (!up_) {
            up_ = true;
            everUp_ = true;
            since_ = p_.clock.fixedTime();
            withdrawNotice();
        }
        setLine(s.interfaceName.isEmpty() ? QStringLiteral("Connected since %1").arg(since_)
                                          : QStringLiteral("Connected since %1 on %2").arg(since_, s.interfaceName));
        break;
    case LinkState::Down:
    case LinkState::Failed:
        lost(s.reason);
        break;
    }
}

LinkFacts LinkWatch::facts() const
{
    LinkFacts f;
    f.dialer = p_.dialer.name();
    if (up_) {
        f.outcome = QStringLiteral("up");
    } else if (everUp_) {
        f.outcome = QStringLiteral("dropped");
        f.reason = reason_;
    } else {
        f.outcome = QStringLiteral("failed");
        f.reason = reason_.isEmpty() ? QStringLiteral("the line was not up yet") : reason_;
    }
    const LinkCounters c = p_.dialer.counters();
    if (c.known()) {
        f.bytesReceived = c.received;
        f.bytesSent = c.sent;
    }
    return f;
}

void LinkWatch::lost(const QString& reason)
{
    reason_ = reason;
    const QString at = p_.clock.fixedTime();
    up_ = false;
    withdrawNotice();
    Form1& form = program_.form1();
    if (!everUp_) {
        // Nothing was connected: the countdown ends and nothing is booked.
        active_ = false;
        setLine(QStringLiteral("Dial failed at %1: %2").arg(at, reason));
        const QString body = target_.isEmpty()
            ? QStringLiteral("Could not dial: %1.").arg(reason)
            : QStringLiteral("Could not connect to %1: %2.").arg(target_, reason);
        // The history keeps the attempt, with nothing booked.
        program_.recordConnection(form.connectedAt(), form.plannedSeconds(), 0, facts());
        form.endFailedDial();
        // Told once the main window is back, so that a box comes up over it.
        p_.notifier.notify(Notice{QStringLiteral("Dialling failed"), body, {}}, nullptr);
        return;
    }
    // The countdown goes on; the user may dial again or end it.
    setLine(QStringLiteral("Line down at %1: %2").arg(at, reason));
    QString body = target_.isEmpty()
        ? QStringLiteral("The line went down at %1: %2.").arg(at, reason)
        : QStringLiteral("The line to %1 went down at %2: %3.").arg(target_, at, reason);
    // Nothing else shows that the line is down while the clock runs on: the
    // notice says what it costs, and stays until it is answered or the
    // connection ends.
    body += QStringLiteral(" The clock keeps running and the time is charged until you choose Disconnect.");
    const quint64 serial = ++serial_;
    notice_ = p_.notifier.notify(
        Notice{QStringLiteral("The line is down"), sentence(body),
               {{QStringLiteral("redial"), QStringLiteral("Redial")},
                {QStringLiteral("disconnect"), QStringLiteral("Disconnect")}}},
        [this, serial](const QString& key) {
            if (serial != serial_)
                return;
            notice_ = 0;
            if (key == u"redial")
                redial();
            else if (key == u"disconnect" && program_.form1().connected())
                program_.form1().disconect();
        });
}

void LinkWatch::redial()
{
    // Only while the countdown runs; the planned end stays and nothing is booked.
    if (!active_ || !program_.form1().connected())
        return;
    redialling_ = true;
    program_.form1().conect();
    redialling_ = false;
}

void LinkWatch::setLine(const QString& line)
{
    line_ = line;
    program_.status().setTipLine(frmStatus::TipLine::Link, line);
}

void LinkWatch::withdrawNotice()
{
    if (notice_)
        p_.notifier.withdraw(notice_);
    notice_ = 0;
}

} // namespace korrin
