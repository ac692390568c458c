// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/datawatch.h"

#include <QSlider>
#include <QTimer>

#include "app/form1.h"
#include "app/linkwatch.h"
#include "app/program.h"
#include "dial/dialer.h"
#include "history/historystore.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/uihost.h"
#include "rules/settingskeys.h"
#include "status/frmstatus.h"

namespace korrin {

namespace {

// Rows are taken by the day they end in, in local time, as the user's cycle is.
QDateTime dayStart(const QDate& day)
{
    // Local midnight starting the day; a cycle's rows are counted from its first day's midnight up
    // to the midnight after its last day, so a cycle of 3 March to 2 April spans 3 March 00:00 to
    // 3 April 00:00.
    return QDateTime(day, QTime(0, 0));
}

QString isoDate(const QDate& day)
{
    // As yyyy-MM-dd, both in the texts shown and as the stored value that marks a cycle as warned.
    return day.toString(Qt::ISODate);
}

} // namespace

DataWatch::DataWatch(Platform& platform, Program& program) : p_(platform), program_(program)
{
    // Settings problems from reading the plan are passed to tellProblem rather than shown at once.
    problems_.setSink([this](const QString& text) { tellProblem(text); });
}

DataWatch::~DataWatch()
{
    // A warning notice still on screen would otherwise outlive the watch that answers it.
    if (warningNotice_)
        p_.notifier.withdraw(warningNotice_);
}

void DataWatch::tellProblem(const QString& text)
{
    // From the event loop, as other settings problems are: the connect
    // sequence runs to its end before a box waits for the user.
    QTimer::singleShot(0, &program_, [this, text] {
        p_.ui.message(&program_.form1(), text, QStringLiteral("Warning"), BoxIcon::Warning);
    });
}

void DataWatch::readPlan()
{
    // Read again on every refusal(), so a plan changed in the options takes effect at the next
    // dial, and started() relies on the plan and base read here.
    const DataPlanReading reading = readDataPlan(p_.store);
    if (!reading.problem.isEmpty())
        problems_(reading.problem);
    plan_ = reading.plan;
    if (plan_) {
        // The cycle and its history bytes are fixed at dial time; checkLevel() moves them on only
        // when the cycle's first day changes.
        cycle_ = cycleFor(p_.clock.today(), plan_->cycleStart);
        cycleBase_ = historyBytes(cycle_);
    }
}

qint64 DataWatch::historyBytes(const Cycle& cycle) const
{
    HistoryStore* h = program_.history();
    if (!h)
        return 0;
    try {
        // A negative total is taken as 0, and any failure of the history counts as no bytes, so a
        // broken history never refuses or hangs up by itself.
        return std::max<qint64>(0, h->bytesBetween(dayStart(cycle.first), dayStart(cycle.last.addDays(1)), runningId_));
    } catch (...) {
        return 0;
    }
}

qint64 DataWatch::usedBetween(const QDate& first, const QDate& last) const
{
    // Without a history the figure is unknown, which differs from 0 bytes used.
    if (!program_.history())
        return -1;
    qint64 used = historyBytes(Cycle{first, last});
    const QDate today = p_.clock.today();
    // The running connection is added only when today falls inside first..last.
    if (running_ && first <= today && today <= last)
        used += thisConnection();
    return used;
}

QString DataWatch::refusal()
{
    readPlan();
    // Only a blocking plan refuses, and only on bytes already booked before this connection.
    if (!plan_ || plan_->atLimit != AtLimit::Block || dataLevel(*plan_, cycleBase_) != DataLevel::Reached)
        return QString();
    return QStringLiteral("Sorry, your data allowance of %1 for this cycle is used up: you cannot connect "
                          "until the next cycle starts on %2.")
        .arg(allowanceText(plan_->allowance), isoDate(cycle_.last.addDays(1)));
}

void DataWatch::started()
{
    // Bumping the serial makes answers from an earlier connection's notice do nothing.
    ++serial_;
    if (warningNotice_)
        p_.notifier.withdraw(warningNotice_);
    warningNotice_ = 0;
    tally_.reset();
    beforeCycle_ = 0;
    everKnown_ = false;
    runningId_ = 0;
    toldUsedUp_ = false;
    // Read from cycleBase_ as refusal() left it, which needs refusal() to have run before
    // started().
    spentAtStart_ = plan_ && dataLevel(*plan_, cycleBase_) == DataLevel::Reached;
    // The first running row is written a minute after the start, not on the first tick.
    lastSave_ = p_.clock.steadySeconds();
    running_ = true;
    program_.status().setTipLine(frmStatus::TipLine::Data, QString());
}

void DataWatch::sample()
{
    // Unknown while the line is down; a redial's new line starts its counters
    // again, which the tally takes as a new start.
    const LinkCounters c = p_.dialer.counters();
    if (!c.known())
        return;
    tally_.sample(c.received, c.sent);
    everKnown_ = true;
}

qint64 DataWatch::thisConnection() const
{
    return tally_.total();
}

qint64 DataWatch::usedInCycle() const
{
    // The history's bytes, plus this connection's, minus what it counted in an earlier cycle: 800
    // booked, 150 this connection and 100 before the cycle began gives 850.
    return plan_ ? cycleBase_ + thisConnection() - beforeCycle_ : 0;
}

QString DataWatch::line() const
{
    if (!everKnown_)
        return QString();
    QString s = QStringLiteral("Data: %1 this connection").arg(bytesText(thisConnection()));
    if (plan_)
        s += QStringLiteral(", %1 of %2 this cycle").arg(bytesText(usedInCycle()), allowanceText(plan_->allowance));
    return s;
}

bool DataWatch::tick()
{
    sample();
    if (everKnown_)
        program_.status().setTipLine(frmStatus::TipLine::Data, line());
    if (p_.clock.steadySeconds() - lastSave_ >= 60 && program_.history())
        saveRunning();
    return plan_ && checkLevel();
}

void DataWatch::saveRunning()
{
    lastSave_ = p_.clock.steadySeconds();
    Form1& form = program_.form1();
    try {
        const HistoryRecord r = program_.connectionRecord(form.connectedAt(), form.plannedSeconds(),
                                                          form.sldTime->value(), program_.link().facts());
        // An id of 0 from the history keeps the row already held.
        if (const qint64 id = program_.history()->saveRunning(r, runningId_))
            runningId_ = id;
    } catch (...) {
        // Kept for the next minute; the ending record is added all the same.
    }
}

bool DataWatch::checkLevel()
{
    const Cycle now = cycleFor(p_.clock.today(), plan_->cycleStart);
    if (now.first != cycle_.first) {
        // A new cycle began during the connection: it counts from here.
        cycle_ = now;
        cycleBase_ = historyBytes(cycle_);
        // Bytes already counted belong to the old cycle, so usedInCycle() subtracts them from here
        // on.
        beforeCycle_ = thisConnection();
        toldUsedUp_ = false;
    }
    const qint64 used = usedInCycle();
    const DataLevel level = dataLevel(*plan_, used);
    const QString allowance = allowanceText(plan_->allowance);
    if (level == DataLevel::Warning) {
        // Once a cycle, across restarts too.
        const QString cycle = isoDate(cycle_.first);
        // The stored cycle date makes the warning once a cycle even across restarts.
        if (keys::read(p_.store, keys::dataWarned) == cycle)
            return false;
        // A store that cannot be written only means the warning may come again after a restart.
        try {
            p_.store.writeBatch(kApp, {keys::writeOf(keys::dataWarned, cycle)});
        } catch (const StoreError&) {
        }
        // With a zero allowance the share is taken as 100; 900 MB of 1000 MB gives 90.
        const qint64 percent = plan_->allowance > 0 ? used * 100 / plan_->allowance : 100;
        const quint64 serial = serial_;
        warningNotice_ = p_.notifier.notify(
            Notice{QStringLiteral("Data allowance"),
                   QStringLiteral("Data: %1 of your %2 allowance used (%3 %).").arg(bytesText(used), allowance).arg(percent),
                   {{QStringLiteral("disconnect"), QStringLiteral("Disconnect")}}},
            [this, serial](const QString& key) {
                if (serial != serial_)
                    return;
                warningNotice_ = 0;
                // The button acts only while the connection is still up.
                if (key == u"disconnect" && program_.form1().connected())
                    program_.form1().disconect();
            });
        return false;
    }
    // The used-up notice is given once a cycle; a new cycle clears toldUsedUp_.
    if (level != DataLevel::Reached || toldUsedUp_)
        return false;
    toldUsedUp_ = true;
    QString body = QStringLiteral("Your data allowance of %1 for this cycle is used up.").arg(allowance);
    if (plan_->atLimit == AtLimit::Block)
        body += QStringLiteral(" The connection was ended; you can connect again when the next cycle starts on %1.")
                    .arg(isoDate(cycle_.last.addDays(1)));
    else if (plan_->atLimit == AtLimit::Hangup && spentAtStart_)
        body += QStringLiteral(" This connection was made after it was spent and goes on until you disconnect.");
    else if (plan_->atLimit == AtLimit::Hangup)
        body += QStringLiteral(" The connection was ended.");
    // A blocking plan always hangs up; hangup spares a connection begun in a spent cycle.
    const bool hangUp = plan_->atLimit == AtLimit::Block || (plan_->atLimit == AtLimit::Hangup && !spentAtStart_);
    // Hung up first, as the clock's own end does, booking and all; the
    // notice then outlives the connection it is about.
    if (hangUp && program_.form1().connected())
        program_.form1().disconect();
    p_.notifier.notify(Notice{QStringLiteral("Data allowance used up"), body, {}}, nullptr);
    // True only when the plan itself ended the connection, so that tick() can tell its caller.
    return hangUp;
}

void DataWatch::lineGoing()
{
    // Taken while the counters can still be read, before ended() comes.
    if (running_)
        sample();
}

void DataWatch::ended()
{
    if (running_) {
        // The last count, while the line is still up: the strip keeps it.
        running_ = false;
        // running_ is cleared first, so usedBetween() stops adding this connection while the last
        // count still reaches the strip.
        sample();
        if (everKnown_)
            program_.status().setTipLine(frmStatus::TipLine::Data, line());
    }
    ++serial_;
    if (warningNotice_)
        p_.notifier.withdraw(warningNotice_);
    warningNotice_ = 0;
    runningId_ = 0;
}

qint64 DataWatch::takeRunning()
{
    // Handed over once: a second call returns 0, so only one ending record takes the running row.
    const qint64 id = runningId_;
    runningId_ = 0;
    return id;
}

} // namespace korrin
