// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QRadioButton>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/connectionchoice.h"
#include "app/datawatch.h"
#include "app/frmabout.h"
#include "app/linkwatch.h"
#include "app/program.h"
#include "dial/dialer.h"
#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/textrules.h"
#include "platform/twips.h"
#include "platform/uihost.h"
#include "platform/widgets.h"
#include "platform/wmhints.h"
#include "rules/booking.h"
#include "rules/settingskeys.h"
#include "settings/frmoptions.h"
#include "status/frmmenus.h"

namespace korrin {

namespace {

const QString kZero = QStringLiteral("00:00:00");
const QColor kLightGrey(192, 192, 192);

QLabel* label(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h)
{
    auto* lb = named(new QLabel(text, parent), name);
    lb->setGeometry(rectTw(l, t, w, h));
    return lb;
}

QFrame* frame(QWidget* parent, const char* name, int l, int t, int w, int h)
{
    auto* f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(rectTw(l, t, w, h));
    return f;
}

// A text box that only shows a value: no border, grey, not focusable.
QLineEdit* display(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h,
                   Qt::Alignment align)
{
    auto* e = named(new QLineEdit(text, parent), name);
    e->setGeometry(rectTw(l, t, w, h));
    e->setReadOnly(true);
    e->setFrame(false);
    e->setAlignment(align);
    e->setFocusPolicy(Qt::NoFocus);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    e->setTextMargins(0, 0, 0, 0);
    QPalette pal = e->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, kLightGrey);
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    e->setPalette(pal);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int l, int t, const QString& tip)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setGeometry(rectTw(l, t, 1215, 375));
    b->setAutoDefault(false);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

QLineEdit* hidden(QWidget* parent, const char* name, const QString& text)
{
    auto* e = named(new QLineEdit(text, parent), name);
    e->hide();
    return e;
}

} // namespace

Form1::Form1(Platform& platform, Program& program)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      p_(platform), program_(program)
{
    setObjectName(QStringLiteral("Form1"));
    build();
}

Form1::~Form1()
{
    stopDefaultFollowingFocus(this);
}

void Form1::build()
{
    setWindowTitle(QStringLiteral("Veltamo"));
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    setClientSizeTw(this, 6255, 2700);

    Image1 = label(this, "Image1", QString(), 480, 120, 480, 480);
    Image1->setPixmap(QPixmap(QStringLiteral(":/korrin/icon.png")));

    txtMessage = display(this, "txtMessage", QStringLiteral("Select a connection length and press Connect"),
                         1560, 240, 4575, 285, Qt::AlignCenter);
    {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(8.25);
        txtMessage->setFont(f);
    }

    Frame1 = frame(this, "Frame1", 1560, 600, 1575, 1335);
    txtTime = display(Frame1, "txtTime", QStringLiteral("15"), 240, 360, 375, 285, Qt::AlignCenter);
    txtTime->setProperty("index", 0);
    Label1 = label(Frame1, "Label1", QStringLiteral("minutes"), 600, 360, 615, 255);
    Label1->setProperty("index", 0);
    sldTime = named(new QSlider(Qt::Horizontal, Frame1), "sldTime");
    sldTime->setGeometry(rectTw(120, 720, 1335, 495));
    sldTime->setToolTip(QStringLiteral("Selects the connection length"));
    // At most 60 units; the clock's arithmetic is 64-bit, so no length overflows it.
    sldTime->setRange(1, 60);
    sldTime->setPageStep(5);
    sldTime->setTickPosition(QSlider::TicksBelow);
    sldTime->setTickInterval(5);

    Frame2 = frame(this, "Frame2", 3240, 600, 2895, 1335);
    Label2 = label(Frame2, "Label2", QStringLiteral("Connected At :"), 120, 240, 1095, 255);
    txtConTime = display(Frame2, "txtConTime", kZero, 1560, 240, 975, 195, Qt::AlignRight | Qt::AlignVCenter);
    Label3 = label(Frame2, "Label3", QStringLiteral("Disconnect Time :"), 120, 480, 1335, 255);
    txtDiscTime = display(Frame2, "txtDiscTime", kZero, 1440, 480, 1095, 195, Qt::AlignRight | Qt::AlignVCenter);
    Label5 = label(Frame2, "Label5", QStringLiteral("Connected for :"), 120, 720, 1215, 255);
    txtConFor = display(Frame2, "txtConFor", kZero, 1560, 720, 975, 195, Qt::AlignRight | Qt::AlignVCenter);
    Label4 = label(Frame2, "Label4", QStringLiteral("Time Left :"), 120, 960, 855, 255);
    txtTimeLeft = display(Frame2, "txtTimeLeft", kZero, 1560, 960, 975, 195, Qt::AlignRight | Qt::AlignVCenter);
    for (QLineEdit* e : {txtConTime, txtDiscTime, txtConFor, txtTimeLeft})
        e->setEnabled(false);

    Frame3 = frame(this, "Frame3", 1560, 2040, 4575, 615);
    Label6 = label(Frame3, "Label6", QStringLiteral("You have spent"), 720, 240, 1215, 255);
    lblMinsToday = label(Frame3, "lblMinsToday", QStringLiteral("000"), 2040, 240, 1095, 255);
    lblMinsToday->setAlignment(Qt::AlignCenter);
    lblMinsToday->setToolTip(QStringLiteral("Displays the number of units used today"));
    {
        QPalette pal = lblMinsToday->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        lblMinsToday->setPalette(pal);
    }
    Label7 = label(Frame3, "Label7", QStringLiteral("today."), 3240, 240, 855, 255);

    Command2 = button(this, "Command2", QStringLiteral("Connect"), 120, 720, QStringLiteral("Connects to the remote server"));
    Command2->setDefault(true);
    bttnUpd = button(this, "bttnUpd", QStringLiteral("Update"), 120, 720, QString());
    Command1 = button(this, "Command1", QStringLiteral("Cancel"), 120, 1200, QStringLiteral("Exits the program"));
    bttnDisc = button(this, "bttnDisc", QStringLiteral("Disconnect"), 120, 1200, QString());
    Command3 = button(this, "Command3", QStringLiteral("Options"), 120, 1680, QStringLiteral("Displays the options screen"));
    Command4 = button(this, "Command4", QStringLiteral("Logging"), 120, 2160, QStringLiteral("Displays a log of previous connections"));
    bttnUpd->hide();
    bttnDisc->hide();

    txtFin = hidden(this, "txtFin", QStringLiteral("0"));
    txth = hidden(this, "txth", QStringLiteral("Text1"));
    txtm = hidden(this, "txtm", QStringLiteral("Text1"));
    txts = hidden(this, "txts", QStringLiteral("Text1"));
    tmrTime = new QTimer(this);
    tmrTime->setObjectName(QStringLiteral("tmrTime"));
    tmrTime->setTimerType(Qt::PreciseTimer);

    // The tab order follows the buttons down the left, then the slider.
    setTabOrder(Command2, Command1);
    setTabOrder(Command1, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, sldTime);
    // Enter presses the focused button, so that one is drawn as the default.
    defaultFollowsFocus(this, Command2);

    connect(sldTime, &QSlider::valueChanged, this, &Form1::sldTime_Scroll);
    connect(Command2, &QPushButton::clicked, this, &Form1::startconnect);
    connect(Command1, &QPushButton::clicked, this, &Form1::endProgram);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(bttnUpd, &QPushButton::clicked, this, &Form1::recomputeDiscTime);
    connect(bttnDisc, &QPushButton::clicked, this, &Form1::disconect);
    connect(tmrTime, &QTimer::timeout, this, &Form1::tick);
}

void Form1::load()
{
    program_.options.get();
    program_.showStatus();
    centreOnScreen(this, p_.ui);
    // The frame is only known once the window manager has put one round the
    // window; then it is centred again, frame and all.
    centrePending_ = true;
    sldTime->blockSignals(true);
    sldTime->setValue(1);
    sldTime->blockSignals(false);
    refreshLength();
    lblMinsToday->setText(program_.options->txtTot->text());
    program_.menus().makemenus();
}

void Form1::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    centreFrame();
}

void Form1::centreFrame()
{
    if (!centrePending_ || !isVisible() || frameGeometry().size() == size())
        return;
    centrePending_ = false;
    centreOnScreen(this, p_.ui);
}

void Form1::refreshLength()
{
    txtTime->setText(decimalText(sldTime->value() * leadingNumber(program_.options->txtConint->text())));
}

void Form1::sldTime_Scroll()
{
    refreshLength();
}

bool Form1::connected() const
{
    return tmrTime->isActive();
}

qint64 Form1::plannedLength() const
{
    return korrin::plannedSeconds(sldTime->value(), program_.options->txtConint->text());
}

void Form1::setConnectedButtons(bool on)
{
    Command2->setVisible(!on);
    Command1->setVisible(!on);
    bttnDisc->setVisible(on);
    bttnUpd->setVisible(on);
    // Hiding Connect passed its focus on down the buttons; Connect takes it
    // back, or Enter after a connection would press the button it went to.
    if (!on)
        Command2->setFocus(Qt::OtherFocusReason);
}

void Form1::startconnect()
{
    // The limit is tested before the live settings are touched: loading them
    // could roll the day's total over first.
    if (dailyLimitReached(p_.store)) {
        p_.ui.message(this, QStringLiteral("Sorry, you have reached the maximum number of units available to you today."),
                      QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    if (outsideReducedRate(p_.store, program_.options->txtConint->text(), program_.options->txtRedConint->text())) {
        p_.ui.message(this, QStringLiteral("Sorry, you may only connect during reduced charges times."),
                      QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    // A data plan that blocks refuses too, before anything is dialled.
    if (const QString refused = program_.data().refusal(); !refused.isEmpty()) {
        p_.ui.message(this, refused, QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    // An entry name that names no connection is not dialled: the user picks one.
    if (program_.choice().holdsConnect())
        return;

    const QDateTime now = p_.clock.now();
    const QTime t = now.time();
    connectWall_ = now;
    connectSteady_ = p_.clock.steadySeconds();
    const qint64 secondOfDay = t.hour() * 3600 + t.minute() * 60 + t.second();
    ++generation_;
    txtConTime->setText(userTimeText(secondOfDay));
    plannedLength_ = plannedLength();
    lastRemaining_ = -1;
    txtDiscTime->setText(userTimeText(timeValueWide(t.hour(), t.minute(), t.second() + plannedLength_)));
    txth->setText(QString::number(t.hour()));
    txtm->setText(QString::number(t.minute()));
    txts->setText(QString::number(t.second()));
    tmrTime->start(1000);
    program_.data().started();
    setConnectedButtons(true);
    conect();
    hideMain();
    for (const char* prog : {"rasmon.exe", "lights.exe"})
        p_.launcher.start(QString::fromLatin1(prog));
}

void Form1::conect()
{
    txtFin->setText(QStringLiteral("0"));
    frmOptions* o = program_.options.get();
    program_.link().aboutToDial();
    try {
        if (o->rdiEntryNam->isChecked())
            p_.dialer.setText(dial::EntryName, o->txtEntryNam->text());
        if (o->rdiPhone->isChecked())
            p_.dialer.setText(dial::PhoneNumber, o->txtPhone->text());
        p_.dialer.setText(dial::UserName, o->txtLogin->text());
        p_.dialer.setText(dial::Password, o->txtPassword->text());
        if (o->chkDomain->checkState() == Qt::Checked)
            p_.dialer.setText(dial::Domain, o->txtDomain->text());
        p_.dialer.call(dial::Dial);
    } catch (const std::exception& e) {
        // The dial never started: the line cannot come up.
        program_.link().dialRefused(QString::fromUtf8(e.what()));
    } catch (...) {
        program_.link().dialRefused(QString());
    }
}

void Form1::endFailedDial()
{
    // The countdown ends as a disconnection ends it, but nothing was
    // connected: nothing is booked and nothing logged.
    txtFin->setText(QStringLiteral("1"));
    tmrTime->stop();
    program_.data().ended();
    ++generation_;
    if (warning_)
        warning_->close();
    setConnectedButtons(false);
    for (QLineEdit* e : {txtConTime, txtDiscTime, txtConFor, txtTimeLeft})
        e->setText(kZero);
    program_.setStatusText(kZero);
    // The strip alone is no use now: the main window comes to the front, to
    // mend the settings or dial again.
    showMain(true);
}

void Form1::recomputeDiscTime()
{
    plannedLength_ = plannedLength();
    const qint64 h = roundInt16(leadingNumber(txth->text()));
    const qint64 m = roundInt16(leadingNumber(txtm->text()));
    const qint64 s = roundInt16(leadingNumber(txts->text()));
    txtDiscTime->setText(userTimeText(timeValueWide(h, m, s + plannedLength_)));
    // A new planned end may bring the warning time round again.
    lastRemaining_ = -1;
}

void Form1::extendtime()
{
    // At the slider's end the range grows, so the slider and the planned time
    // never disagree.
    if (sldTime->value() >= sldTime->maximum())
        sldTime->setMaximum(sldTime->value() + 1);
    sldTime->blockSignals(true);
    sldTime->setValue(sldTime->value() + 1);
    sldTime->blockSignals(false);
    recomputeDiscTime();
}

qint64 Form1::elapsed() const
{
    // Both clocks count: a clock set back or a sleeping machine never lets the
    // connection outlive its planned end.
    const qint64 wall = connectWall_.secsTo(p_.clock.now());
    const qint64 steady = p_.clock.steadySeconds() - connectSteady_;
    return std::max<qint64>({wall, steady, 0});
}

void Form1::timegone()
{
    txtConFor->setText(durationText(elapsed()));
}

void Form1::timeleft()
{
    const qint64 remaining = std::max<qint64>(0, plannedLength_ - elapsed());
    const bool due = warningDue(remaining, lastRemaining_, program_.options->txtWarn->text());
    lastRemaining_ = remaining;
    if (due && !warning_) {
        warning_ = new frmAbout(*this);
        const quint64 gen = generation_;
        connect(warning_.data(), &QDialog::finished, this, [this, remaining, gen] { finishTick(remaining, gen); });
        warning_->open();
        return;
    }
    finishTick(remaining, generation_);
}

void Form1::finishTick(qint64 remaining, quint64 generation)
{
    if (hangUpDue(remaining) && txtFin->text() != QLatin1String("1") && generation == generation_)
        disconect();
    const QString text = durationText(remaining);
    txtTimeLeft->setText(text);
    program_.setStatusText(text);
}

void Form1::tick()
{
    timegone();
    // The data plan may end the connection before the clock does.
    if (program_.data().tick())
        return;
    timeleft();
}

void Form1::disconect()
{
    txtFin->setText(QStringLiteral("1"));
    SettingsStore& s = p_.store;
    const QString today = p_.clock.dateText();
    bool saved = true;
    double n = 0;
    try {
        // Read and written in one step: another korrin may book meanwhile.
        n = bookDayTotal(s, today, sldTime->value());
    } catch (const StoreError&) {
        saved = false;
        n = dayTotalAfter(s, today, sldTime->value());
    }
    const QString cost = program_.options->costText(decimalText(n));
    lblMinsToday->setText(cost);
    // The line's figures are read while it is up; the line is let go before
    // the history is written, so that a history that is slow to write never
    // keeps it open.
    const LinkFacts facts = program_.link().facts();
    const QDateTime start = connected() ? connectWall_ : QDateTime();
    program_.data().lineGoing();
    program_.link().hungUp();
    try {
        p_.dialer.call(dial::HangUp);
    } catch (...) {
    }
    program_.recordConnection(start, plannedLength_, sldTime->value(), facts);
    program_.options.destroy();
    program_.options.get();
    tmrTime->stop();
    program_.data().ended();
    setConnectedButtons(false);
    for (QLineEdit* e : {txtConTime, txtDiscTime, txtConFor, txtTimeLeft})
        e->setText(kZero);
    if (keys::readOn(s, keys::keeplog)) {
        try {
            program_.log.writelog(roundInt16(sldTime->value()), p_.clock.fixedTime(), today);
        } catch (const StoreError&) {
            saved = false;
        }
    }
    if (!saved)
        p_.ui.message(this, QStringLiteral("The day's total or the log could not be saved: the settings file cannot be written."),
                      QStringLiteral("Error"), BoxIcon::Error);
}

void Form1::showMain(bool toFront)
{
    // A minimised window comes back too: it has no taskbar button to come
    // back by.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (toFront) {
        show();
        raise();
        activateWindow();
        return;
    }
    // Only made visible: it neither takes the focus nor comes in front of the
    // window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Read by the platform when the window is mapped.
    if (QWindow* w = windowHandle())
        w->setProperty("_q_showWithoutActivating", true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (QWindow* w = windowHandle())
        w->setProperty("_q_showWithoutActivating", QVariant());
    // Back where it was in the stacking order: below the window that was
    // above it when it was hidden.
    restackBelow(this, windowAboveWhenHidden_);
}

void Form1::hideMain()
{
    if (isVisible())
        windowAboveWhenHidden_ = windowAbove(this);
    hide();
}

void Form1::endProgram()
{
    p_.ui.endProgram();
}

void Form1::Command3_Click()
{
    program_.openOptions(this);
}

void Form1::showHistory()
{
    program_.openHistory(this);
}

void Form1::Command4_Click()
{
    program_.openLog(this);
}

void Form1::closeEvent(QCloseEvent* e)
{
    e->accept();
    endProgram();
}

void Form1::keyPressEvent(QKeyEvent* e)
{
    // Connect is the default button, Cancel the one Escape presses.
    if (!pressForKey(this, e, Command2, Command1))
        QWidget::keyPressEvent(e);
}

void Form1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    centreFrame();
    presetSkipTaskbar(this);
    setSkipTaskbar(this);
    setCloseBoxOnly(this);
}

} // namespace korrin
