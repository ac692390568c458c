// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/program.h"

#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QSlider>
#include <QLineEdit>

#include "app/connectionchoice.h"
#include "app/datawatch.h"
#include "app/firstpaint.h"
#include "app/form1.h"
#include "app/leftlines.h"
#include "app/linkwatch.h"
#include "history/historywindow.h"
#include "log/frmlogging.h"
#include "platform/clock.h"
#include "platform/textrules.h"
#include "restrict/frmrestrict.h"
#include "restrict/optionsgate.h"
#include "status/frmmenus.h"
#include "status/frmstatus.h"

namespace korrin {

void prepareHistory(HistoryStore& history, const ConnectionLog& log)
{
    try {
        history.closeInterrupted();
    } catch (...) {
    }
    try {
        history.importLog(log.readlog());
    } catch (...) {
    }
}

Program::Program(Platform& p)
    : platform(p),
      log(p.store),
      options(p, log,
              OptionsHooks{
                  [this] { return form1_->sldTime->value(); },
                  [this](const QString& text) { form1_->txtTime->setText(text); },
                  [this](QWidget* owner) { showRestrictions(platform, owner); },
                  [this](const QDate& first, const QDate& last) { return data_->usedBetween(first, last); },
                  [this](QObject* context, OptionsHooks::ConnectionsListed listed) {
                      choice_->listRows(context, std::move(listed));
                  },
              })
{
    form1_ = std::make_unique<Form1>(p, *this);
    link_ = std::make_unique<LinkWatch>(p, *this);
    data_ = std::make_unique<DataWatch>(p, *this);
    leftLines_ = std::make_unique<LeftLines>(p, *this);
    choice_ = std::make_unique<ConnectionChoice>(p, *this);
}

Program::~Program()
{
    leftLines_.reset();
    choice_.reset();
    data_.reset();
    link_.reset();
    options.destroy();
    status_.reset();
    menus_.reset();
    form1_.reset();
}

void Program::setConnections(ConnectionLister* lister)
{
    choice_->setLister(lister);
}

frmMenus& Program::menus()
{
    // The first use loads the hidden window, whose own load makes the menus.
    if (!menus_)
        menus_ = std::make_unique<frmMenus>(platform, *form1_);
    return *menus_;
}

frmStatus& Program::status()
{
    if (!status_)
        status_ = std::make_unique<frmStatus>(platform, *form1_, menus());
    return *status_;
}

void Program::showStatus()
{
    status().show();
}

void Program::setStatusText(const QString& text)
{
    status().Label1->setText(text);
}

void Program::start()
{
    form1_->load();
    form1_->show();
    if (history_)
        historyStarted();
    else if (opener_ && (!waiting_ || waiting_()))
        afterFirstPaint(form1_.get(), this, [this] { history(); });
}

HistoryStore* Program::history()
{
    if (!history_ && opener_) {
        // Taken first: what the opening does may ask for the history again.
        const auto open = std::exchange(opener_, nullptr);
        history_ = open();
        if (history_)
            historyStarted();
    }
    return history_;
}

void Program::historyStarted()
{
    connect(history_, &HistoryStore::noticeWaiting, this, &Program::tellHistoryNotice, Qt::UniqueConnection);
    prepareHistory(*history_, log);
    tellHistoryNotice();
    // A line an earlier korrin left up is asked about once it is known
    // to be up; the windows do not wait for that.
    leftLines_->check();
}

void Program::tellHistoryNotice()
{
    if (!history_)
        return;
    const QString notice = history_->takeNotice();
    if (notice.isEmpty())
        return;
    // Later, from the event loop: the disconnection that wrote the row must
    // finish (and hang up) before a box waits for the user.
    QTimer::singleShot(0, this, [this, notice] {
        platform.ui.message(form1_.get(), notice, QStringLiteral("Error"), BoxIcon::Warning);
    });
}

HistoryRecord Program::connectionRecord(const QDateTime& start, qint64 plannedSeconds, int units, const LinkFacts& link)
{
    frmOptions* o = options.get();
    HistoryRecord r;
    r.end = platform.clock.now();
    r.start = start.isValid() ? start : r.end;
    r.plannedEnd = start.isValid() ? start.addSecs(plannedSeconds) : QDateTime();
    r.units = units;
    r.unitMinutes = leadingNumber(o->txtConint->text());
    r.tariff = o->reducedRate() ? QStringLiteral("reduced") : QStringLiteral("standard");
    r.chargePerUnit = leadingNumber(o->txtStdCharge->text());
    // As the day's cost counts it: every unit at the standard charge.
    r.cost = units * *r.chargePerUnit;
    r.currency = o->txtCurrency->text();
    r.dialer = link.dialer;
    r.entry = historyEntryName(o->txtEntryNam->text(), o->txtPhone->text(), o->rdiPhone->isChecked());
    r.outcome = link.outcome;
    r.reason = link.reason;
    r.bytesReceived = link.bytesReceived;
    r.bytesSent = link.bytesSent;
    return r;
}

void Program::recordConnection(const QDateTime& start, qint64 plannedSeconds, int units, const LinkFacts& link)
{
    // The running row, if one was kept, is the one the ended record replaces.
    const qint64 running = data_ ? data_->takeRunning() : 0;
    HistoryStore* h = history();
    if (!h)
        return;
    try {
        const HistoryRecord r = connectionRecord(start, plannedSeconds, units, link);
        if (running)
            h->finishRunning(running, r);
        else
            h->add(r);
    } catch (...) {
    }
    tellHistoryNotice();
}

void Program::openHistory(QWidget* owner)
{
    HistoryStore* h = history();
    if (!h) {
        platform.ui.message(owner, QStringLiteral("The connection history is not available."), QStringLiteral("Error"),
                            BoxIcon::Warning);
        return;
    }
    // One history window: asked for again, the open one comes to the front.
    if (historyWindow_) {
        historyWindow_->show();
        historyWindow_->raise();
        historyWindow_->activateWindow();
        return;
    }
    historyWindow_ = showHistoryWindow(*h, platform.ui, owner);
}

void Program::openOptions(QWidget* parent)
{
    if (optionsGateAllows(platform, parent))
        options.showModal();
}

void Program::openLog(QWidget* parent)
{
    showLogViewer(log, parent, [this](QWidget* viewer) { openHistory(viewer); });
}

} // namespace korrin
