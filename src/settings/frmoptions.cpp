// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/frmoptions.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <limits>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "log/connlog.h"
#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/resources.h"
#include "platform/textrules.h"
#include "platform/twips.h"
#include "platform/uihost.h"
#include "platform/widgets.h"
#include "platform/wmhints.h"
#include "rules/booking.h"
#include "rules/settingskeys.h"
#include "settings/helpwindow.h"
#include "settings/holidaysdialog.h"
#include "settings/tariff.h"
#include "storage/secrets.h"
#include "storage/wipe.h"

namespace korrin {

namespace {

// A store's message, without the prefix that says it came from the store.
QString storeReason(const std::exception& e)
{
    QString why = QString::fromUtf8(e.what());
    const QString prefix = QStringLiteral("settings store: ");
    if (why.startsWith(prefix))
        why.remove(0, prefix.size());
    return why.isEmpty() ? QStringLiteral("unknown reason") : why;
}

// The tab captions take this much of the tab control's height; positions on a
// tab are measured from the control's top.
constexpr int kTabHeaderTw = 360;

void place(QWidget* w, int left, int top, int width, int height, int yOffsetTw = kTabHeaderTw)
{
    int wpx = px(width);
    // A caption a little wider than its box in this font still shows whole.
    if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QPushButton*>(w))
        wpx = std::max(wpx, w->sizeHint().width());
    w->setGeometry(px(left), px(top - yOffsetTw), wpx, px(height));
}

QLabel* label(QWidget* page, const QString& text, int left, int top)
{
    return captionAt(page, text, left, top - kTabHeaderTw);
}

QLabel* picture(QWidget* page, const QString& resource, int left, int top)
{
    auto* l = new QLabel(page);
    l->setPixmap(QPixmap(resource).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    place(l, left, top, 480, 480);
    return l;
}

// A check state as the platform keeps it: 0 clear, 1 checked, 2 greyed.
void setCheck(QCheckBox* box, int state)
{
    if (state < 0 || state > 2)
        throw std::out_of_range("check state");
    box->setTristate(state == 2);
    box->setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

int checkValue(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    default: return 2;
    }
}

// Each load action stands alone: one that fails is skipped.
template <typename F>
void step(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

QString& helpOverride()
{
    static QString path;
    return path;
}

} // namespace

frmOptions::frmOptions(Platform& platform, ConnectionLog& log, OptionsHooks hooks, QWidget* parent)
    : QDialog(parent), p_(platform), log_(log), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("frmOptions"));
    build();
}

void frmOptions::build()
{
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setClientSizeTw(this, 5505, 4305);

    tabs = named(new QTabWidget(this), "SSTab1");
    tabs->setGeometry(px(105), px(105), px(5295), px(3615));
    // All four captions fit side by side, as on a classic tab strip.
    tabs->setUsesScrollButtons(false);
    tabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    auto* tConn = new QWidget;
    auto* tLog = new QWidget;
    auto* tStd = new QWidget;
    auto* tRed = new QWidget;
    for (QWidget* t : {tConn, tLog, tStd, tRed})
        t->setAutoFillBackground(true);
    tabs->addTab(tConn, QStringLiteral("Connection"));
    tabs->addTab(tLog, QStringLiteral("Logging"));
    tabs->addTab(tStd, QStringLiteral("Standard Charges"));
    tabs->addTab(tRed, QStringLiteral("Reduced Charges"));

    // Connection
    rdiEntryNam = named(new QRadioButton(QStringLiteral("Entry Name :"), tConn), "rdiEntryNam");
    place(rdiEntryNam, 240, 720, 1695, 255);
    txtEntryNam = named(new QLineEdit(tConn), "txtEntryNam");
    place(txtEntryNam, 2160, 720, 2775, 285);
    // Above the field's right end, in the strip the tab leaves free.
    cmdChoose = named(new QPushButton(QStringLiteral("Choose..."), tConn), "cmdChoose");
    place(cmdChoose, 3840, 375, 1095, 315);
    cmdChoose->setToolTip(QStringLiteral("Lists the pppd peers and NetworkManager connections there are"));
    rdiPhone = named(new QRadioButton(QStringLiteral("Phone Number :"), tConn), "rdiPhone");
    place(rdiPhone, 240, 1080, 1575, 255);
    txtPhone = named(new QLineEdit(tConn), "txtPhone");
    place(txtPhone, 2160, 1110, 2775, 285);
    label(tConn, QStringLiteral("Login :"), 480, 1560);
    txtLogin = named(new QLineEdit(tConn), "txtLogin");
    place(txtLogin, 1080, 1560, 1335, 285);
    label(tConn, QStringLiteral("Password :"), 2760, 1560);
    txtPassword = named(new QLineEdit(tConn), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    place(txtPassword, 3600, 1560, 1335, 285);
    chkDomain = named(new QCheckBox(QStringLiteral("Logon in domain :"), tConn), "chkDomain");
    place(chkDomain, 600, 2040, 1575, 255);
    txtDomain = named(new QLineEdit(tConn), "txtDomain");
    place(txtDomain, 2280, 2040, 2415, 285);
    label(tConn, QStringLiteral("Connection interval :"), 600, 2520);
    txtConint = named(new QLineEdit(tConn), "txtConint");
    txtConint->setReadOnly(true);
    txtConint->setEnabled(false);
    place(txtConint, 2280, 2520, 1455, 285);
    label(tConn, QStringLiteral("Minutes"), 3960, 2520);
    chkDwarn = named(new QCheckBox(QStringLiteral("Disconnect Warning"), tConn), "chkDwarn");
    place(chkDwarn, 240, 3000, 1815, 255);
    label(tConn, QStringLiteral("Time :"), 2280, 3000);
    txtWarn = named(new QLineEdit(tConn), "txtWarn");
    place(txtWarn, 2880, 3000, 855, 285);
    label(tConn, QStringLiteral("Seconds Left"), 3960, 3000);

    // Logging
    chkKeepLog = named(new QCheckBox(QStringLiteral("Keep a log of time spent online"), tLog), "chkKeepLog");
    place(chkKeepLog, 360, 780, 2535, 255);
    picture(tLog, QStringLiteral(":/korrin/log.png"), 1080, 1320);
    cmdClearLog = named(new QPushButton(QStringLiteral("Clear log"), tLog), "cmdClearLog");
    place(cmdClearLog, 1920, 1440, 1575, 375);
    cmdRestrict = named(new QPushButton(QStringLiteral("Set Restrictions"), tLog), "cmdRestrict");
    place(cmdRestrict, 1920, 2160, 1575, 375);
    // Beside the restrictions, in space the tab leaves free: a plan limits the
    // connection as they do.
    cmdDataPlan = named(new QPushButton(QStringLiteral("Data plan..."), tLog), "cmdDataPlan");
    place(cmdDataPlan, 3600, 2160, 1455, 375);
    label(tLog, QStringLiteral("Connection total today :"), 240, 3000);
    txtTot = named(new QLineEdit(tLog), "txtTot");
    txtTot->setReadOnly(true);
    txtTot->setEnabled(false);
    txtTot->setFrame(false);
    txtTot->setAlignment(Qt::AlignCenter);
    {
        QPalette tp = txtTot->palette();
        tp.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
        tp.setColor(QPalette::Disabled, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
        tp.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
        txtTot->setPalette(tp);
    }
    place(txtTot, 2040, 3000, 1695, 285);

    // Standard Charges
    picture(tStd, QStringLiteral(":/korrin/charges.png"), 360, 780);
    label(tStd, QStringLiteral("Unit length at standard charges :"), 240, 1500);
    txtStdConint = named(new QLineEdit(tStd), "txtStdConint");
    place(txtStdConint, 2880, 1500, 1095, 285);
    label(tStd, QStringLiteral("minutes"), 4080, 1500);
    label(tStd, QStringLiteral("Charge per unit at standard price :"), 240, 1980);
    txtStdCharge = named(new QLineEdit(tStd), "txtStdCharge");
    place(txtStdCharge, 2880, 1980, 1095, 285);
    label(tStd, QStringLiteral("Display charges in :"), 240, 2460);
    txtCurrency = named(new QLineEdit(tStd), "txtCurrency");
    place(txtCurrency, 2880, 2460, 1095, 285);

    // Reduced Charges
    chkRed = named(new QCheckBox(QStringLiteral("Use reduced charge calling"), tRed), "chkRed");
    place(chkRed, 360, 900, 3015, 255);
    label(tRed, QStringLiteral("From :"), 360, 1380);
    txtRedStart = named(new QLineEdit(tRed), "txtRedStart");
    place(txtRedStart, 960, 1380, 975, 285);
    label(tRed, QStringLiteral("to"), 2040, 1380);
    txtRedEnd = named(new QLineEdit(tRed), "txtRedEnd");
    place(txtRedEnd, 2400, 1380, 975, 285);
    label(tRed, QStringLiteral("Unit length at reduced charges :"), 315, 2100);
    txtRedConint = named(new QLineEdit(tRed), "txtRedConint");
    place(txtRedConint, 2835, 2100, 855, 285);
    label(tRed, QStringLiteral("minutes"), 3840, 2100);
    label(tRed, QStringLiteral("Unit cost at reduced charges :"), 315, 2520);
    txtRedCharge = named(new QLineEdit(tRed), "txtRedCharge");
    place(txtRedCharge, 2835, 2520, 855, 285);
    chkRedWeek = named(new QCheckBox(QStringLiteral("Use reduced charge calling at weekends"), tRed), "chkRedWeek");
    place(chkRedWeek, 315, 3045, 3270, 225);
    // Beside the reduced hours, in space the tab leaves free.
    cmdHolidays = named(new QPushButton(QStringLiteral("Holidays..."), tRed), "cmdHolidays");
    place(cmdHolidays, 3600, 1335, 1455, 375);

    cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
    place(cmdOK, 1770, 3840, 1095, 375, 0);
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    place(cmdCancel, 3000, 3840, 1095, 375, 0);
    cmdApply = named(new QPushButton(QStringLiteral("Help"), this), "cmdApply");
    place(cmdApply, 4200, 3840, 1095, 375, 0);
    // No button is pressed by Enter.
    for (QPushButton* b : {cmdOK, cmdCancel, cmdApply, cmdRestrict, cmdClearLog, cmdHolidays, cmdDataPlan, cmdChoose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // Values before the load step.
    txtStdCharge->setText(QStringLiteral("10"));
    txtCurrency->setText(QStringLiteral("Pence"));
    setCheck(chkRed, 1);
    txtRedStart->setText(QStringLiteral("18:00"));
    txtRedEnd->setText(QStringLiteral("8:00"));
    txtRedConint->setText(QStringLiteral("15"));
    txtStdConint->setText(QStringLiteral("3"));
    setCheck(chkKeepLog, 1);
    txtTot->setText(QStringLiteral("0"));
    dialChoiceChanged();

    // Texts of any length are kept as typed or read; the save step writes them whole.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setMaxLength(std::numeric_limits<int>::max());

    connect(rdiEntryNam, &QRadioButton::clicked, this, &frmOptions::dialChoiceChanged);
    connect(rdiPhone, &QRadioButton::clicked, this, &frmOptions::dialChoiceChanged);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);
    connect(cmdClearLog, &QPushButton::clicked, this, &frmOptions::cmdClearLog_Click);
    connect(cmdRestrict, &QPushButton::clicked, this, &frmOptions::cmdRestrict_Click);
    connect(cmdHolidays, &QPushButton::clicked, this, &frmOptions::cmdHolidays_Click);
    connect(cmdDataPlan, &QPushButton::clicked, this, &frmOptions::cmdDataPlan_Click);
    connect(cmdChoose, &QPushButton::clicked, this, &frmOptions::cmdChoose_Click);
}

void frmOptions::dialChoiceChanged()
{
    txtEntryNam->setReadOnly(!rdiEntryNam->isChecked());
    txtPhone->setReadOnly(rdiEntryNam->isChecked() || !rdiPhone->isChecked());
}

QString frmOptions::costText(const QString& units) const
{
    return blankDecimalText(leadingNumber(units) * leadingNumber(txtStdCharge->text())) + u' '
        + txtCurrency->text();
}

void frmOptions::load()
{
    SettingsStore& s = p_.store;
    auto rd = [&](const keys::Key& key) { return keys::read(s, key); };

    step([&] { centreOnScreen(this, p_.ui); });

    const QString today = p_.clock.dateText();
    const QString entrynam = rd(keys::entrynam);
    const QString phon = rd(keys::phon);
    const QString login = rd(keys::login);
    const QString passw = rd(keys::passw);
    const QString domain = rd(keys::domain);
    const QString contim = rd(keys::contim);
    const QString warntim = rd(keys::warntim);
    const QString dat = keys::read(s, keys::dat, today);
    const QString conect = rd(keys::conect);
    const QString stdCharge = rd(keys::stdCharge);
    const QString redCharge = rd(keys::redCharge);
    const QString currency = rd(keys::currency);
    const QString redOn = rd(keys::redOn);
    const QString redWeek = rd(keys::redWeek);
    const QString redStart = rd(keys::redStart);
    const QString redEnd = rd(keys::redEnd);
    const QString redConint = rd(keys::redConint);
    const QString stdConint = rd(keys::stdConint);
    holidays_ = rd(keys::holidays);

    step([&] { setCheck(chkKeepLog, roundInt16(leadingNumber(rd(keys::keeplog)))); });
    step([&] {
        if (entrynam != QLatin1String("0")) {
            txtEntryNam->setText(entrynam);
            rdiEntryNam->setChecked(true);
            dialChoiceChanged();
        }
    });
    step([&] {
        if (phon != QLatin1String("0")) {
            txtPhone->setText(phon);
            rdiPhone->setChecked(true);
            dialChoiceChanged();
        }
    });
    step([&] {
        txtLogin->setText(login);
        txtPassword->setText(p_.secrets.unprotect(passw));
    });
    step([&] {
        if (domain != QLatin1String("0")) {
            txtDomain->setText(domain);
            setCheck(chkDomain, 1);
        }
    });
    step([&] { txtConint->setText(contim); });
    step([&] {
        if (!warntim.startsWith(u'-')) {
            txtWarn->setText(warntim);
            setCheck(chkDwarn, 1);
        }
    });
    step([&] {
        txtStdCharge->setText(stdCharge);
        txtRedCharge->setText(redCharge);
        txtCurrency->setText(currency);
    });
    step([&] { setCheck(chkRed, roundInt16(leadingNumber(redOn))); });
    step([&] { setCheck(chkRedWeek, roundInt16(leadingNumber(redWeek))); });
    step([&] {
        txtRedStart->setText(redStart);
        txtRedEnd->setText(redEnd);
        txtRedConint->setText(redConint);
        txtStdConint->setText(stdConint);
    });
    step([&] {
        if (dat == today) {
            txtTot->setText(costText(conect));
        } else {
            // The date and its total change together, so they land as one batch.
            s.writeBatch(kApp, dayTotalWrites(today, QStringLiteral("0")));
        }
    });
    step([&] { SetCharges(); });
}

std::optional<QString> frmOptions::save()
{
    auto flag = [](const QCheckBox* b) { return QString::number(checkValue(b)); };
    QString protectedPassword;
    try {
        protectedPassword = p_.secrets.protect(txtPassword->text());
    } catch (const std::exception& e) {
        return storeReason(e);
    }
    const QList<SettingsStore::Write> writes{
        keys::writeOf(keys::entrynam, rdiEntryNam->isChecked() ? txtEntryNam->text() : QStringLiteral("0")),
        keys::writeOf(keys::phon, rdiPhone->isChecked() ? txtPhone->text() : QStringLiteral("0")),
        keys::writeOf(keys::login, txtLogin->text()),
        keys::writeOf(keys::passw, protectedPassword),
        keys::writeOf(keys::domain, checkValue(chkDomain) == 1 ? txtDomain->text() : QStringLiteral("0")),
        keys::writeOf(keys::contim, txtConint->text()),
        keys::writeOf(keys::warntim, checkValue(chkDwarn) == 1 ? txtWarn->text() : QStringLiteral("-")),
        keys::writeOf(keys::stdCharge, txtStdCharge->text()),
        keys::writeOf(keys::redCharge, txtRedCharge->text()),
        keys::writeOf(keys::currency, txtCurrency->text()),
        keys::writeOf(keys::redOn, u' ' + flag(chkRed)),
        keys::writeOf(keys::redWeek, u' ' + flag(chkRedWeek)),
        keys::writeOf(keys::redStart, txtRedStart->text()),
        keys::writeOf(keys::redEnd, txtRedEnd->text()),
        keys::writeOf(keys::redConint, txtRedConint->text()),
        keys::writeOf(keys::stdConint, txtStdConint->text()),
        keys::writeOf(keys::keeplog, flag(chkKeepLog)),
    };
    QList<SettingsStore::Write> all = writes;
    // Only a list that was edited is written: a store without one stays so.
    if (holidaysEdited_)
        all.append(keys::writeOf(keys::holidays, holidays_));
    // Likewise the data plan: with none set, nothing lands in [Data].
    if (dataPlanEdited_)
        all.append(dataPlanWrites(dataPlan_));
    // A picked connection is dialled by what it was picked from, even where a
    // peer and a profile share its name; a name typed since is left to the
    // dialer setting as it stands.
    if (!chosenDialer_.isEmpty() && rdiEntryNam->isChecked() && txtEntryNam->text() == chosenName_)
        all.append(keys::writeOf(keys::dialer, chosenDialer_));
    try {
        p_.store.writeBatch(kApp, all);
    } catch (const StoreError& e) {
        return storeReason(e);
    }
    return std::nullopt;
}

void frmOptions::SetCharges()
{
    const int day = p_.clock.weekday();
    const bool dayOff = day == 6 || day == 7 || isHoliday(parseHolidays(holidays_), p_.clock.today());
    reducedRate_ = selectTariff(checkValue(chkRed) == 1, txtRedStart->text(), txtRedEnd->text(),
                                p_.clock.secondsOfDay(), dayOff)
        == TariffPeriod::Reduced;
    txtConint->setText(reducedRate_ ? txtRedConint->text() : txtStdConint->text());
}

void frmOptions::cmdOK_Click()
{
    if (const std::optional<QString> why = save()) {
        // Keep the window and its edits so nothing typed is lost. The store's
        // reason names the file and what is wrong with it (a link, a folder of
        // another user), which a general hint about the folder would hide.
        p_.ui.message(this,
                      QStringLiteral("The settings could not be saved: %1. Mend that, then press OK again.").arg(*why),
                      QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    if (hooks_.sliderValue && hooks_.setLengthText)
        hooks_.setLengthText(decimalText(hooks_.sliderValue() * leadingNumber(txtConint->text())));
    emit finishedWithRecord();
}

void frmOptions::cmdCancel_Click()
{
    emit finishedWithRecord();
}

void frmOptions::forgetPassword()
{
    // Taken before the field lets go of it, so this copy is then the only one.
    QString clear = txtPassword->text();
    txtPassword->clear();
    wipeText(clear);
}

void frmOptions::closeEvent(QCloseEvent* e)
{
    e->ignore();
    emit finishedWithRecord();
}

void frmOptions::keyPressEvent(QKeyEvent* e)
{
    // There is no default button; a command button with the focus still
    // takes Enter, as everywhere.
    if (!pressForKey(this, e, nullptr, cmdCancel))
        QDialog::keyPressEvent(e);
}

void frmOptions::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    presetSkipTaskbar(this);
    setSkipTaskbar(this);
}

QString frmOptions::helpPagePath()
{
    if (!helpOverride().isEmpty())
        return helpOverride();
    return korrin::helpPagePath(QCoreApplication::applicationDirPath());
}

void setHelpPagePathForTesting(const QString& path)
{
    helpOverride() = path;
}

void frmOptions::cmdApply_Click()
{
    const QString page = helpPagePath();
    if (!QFileInfo(page).isFile()) {
        p_.ui.message(this, QStringLiteral("Help file not found, please re-install Veltamo"),
                      QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    // With no program for the page (no browser on this desktop), the opener
    // fails at once or soon after it started: the page is shown here then.
    const QPointer<frmOptions> self(this);
    auto showHere = [self, page] { showHelpWindow(page, self.data()); };
    if (!p_.launcher.open(page, showHere))
        showHere();
}

void frmOptions::cmdClearLog_Click()
{
    try {
        log_.clearlog();
    } catch (const StoreError&) {
        p_.ui.message(this, QStringLiteral("The log could not be cleared: the settings file cannot be written."),
                      QStringLiteral("Error"), BoxIcon::Error);
    }
}

void frmOptions::cmdHolidays_Click()
{
    // Not on the stack: a disconnection may destroy this window, and the
    // dialog with it, while the dialog is open.
    auto* dlg = new HolidaysDialog(holidays_, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        holidays_ = dlg->text();
        holidaysEdited_ = true;
    });
    dlg->open();
}

void frmOptions::cmdDataPlan_Click()
{
    // The plan as edited since the window opened, else as stored.
    const DataPlanReading shown = dataPlanEdited_ ? DataPlanReading{dataPlan_, {}} : readDataPlan(p_.store);
    // Not on the stack, as the holidays: a disconnection may take this window away.
    auto* dlg = new DataPlanDialog(p_.ui, shown, p_.clock.today(), hooks_.dataUsed, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg, shown] {
        // OK on what was shown changes nothing, not even a hand-edited value it could not read.
        if (dlg->plan() == shown.plan)
            return;
        dataPlan_ = dlg->plan();
        dataPlanEdited_ = true;
    });
    dlg->open();
}

void frmOptions::cmdChoose_Click()
{
    // Not on the stack, as the holidays: a disconnection may take this window away.
    auto* dlg = new ConnectionChooser(ConnectionChooser::Purpose::Fill, txtEntryNam->text(), this);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        const ConnectionRow row = dlg->chosen();
        rdiEntryNam->setChecked(true);
        dialChoiceChanged();
        txtEntryNam->setText(row.name);
        chosenName_ = row.name;
        chosenDialer_ = row.dialer;
    });
    if (hooks_.listConnections) {
        const QPointer<ConnectionChooser> shown(dlg);
        hooks_.listConnections(dlg, [shown](const QList<ConnectionRow>& rows, const QStringList& notes) {
            if (shown)
                shown->setRows(rows, notes);
        });
    } else {
        dlg->setRows({}, {});
    }
    showChooser(dlg, p_.ui);
}

void frmOptions::cmdRestrict_Click()
{
    if (hooks_.showRestrictions)
        hooks_.showRestrictions(this);
}

OptionsHolder::~OptionsHolder()
{
    if (record_)
        record_->forgetPassword();
    delete record_.data();
}

frmOptions* OptionsHolder::get()
{
    if (!record_) {
        record_ = new frmOptions(p_, log_, hooks_, owner_);
        connect(record_.data(), &frmOptions::finishedWithRecord, this, &OptionsHolder::destroy);
        record_->load();
    }
    return record_.data();
}

void OptionsHolder::destroy()
{
    if (!record_)
        return;
    frmOptions* r = record_.data();
    record_.clear();
    disconnect(r, nullptr, this, nullptr);
    r->forgetPassword();
    // The window and everything opened from it close; it is deleted once no
    // handler of it can still be waiting on a box (the destroy may come from
    // one of its own handlers, or from a tick under one of its boxes).
    p_.ui.retire(r);
}

void OptionsHolder::showModal()
{
    frmOptions* r = get();
    r->setWindowModality(Qt::ApplicationModal);
    r->show();
    r->raise();
    r->activateWindow();
}

} // namespace korrin
