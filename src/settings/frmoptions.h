// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "platform/platform.h"
#include "rules/dataplan.h"
#include "settings/connectionchooser.h"
#include "settings/dataplandialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace korrin {

class ConnectionLog;

// What the options window needs from the windows around it.
struct OptionsHooks {
    std::function<int()> sliderValue;                     // Form1's slider
    std::function<void(const QString&)> setLengthText;    // Form1's length display
    std::function<void(QWidget* parent)> showRestrictions; // the restrictions window
    DataUsedBetween dataUsed = {};                        // bytes of past connections; none: unknown
    // The connections there are, for "Choose...": rows and notes come to the
    // callback from the event loop, unless context is gone first.
    using ConnectionsListed = std::function<void(const QList<ConnectionRow>& rows, const QStringList& notes)>;
    std::function<void(QObject* context, ConnectionsListed listed)> listConnections = {};
};

// The options window. Hidden, it is the live settings record: every window
// reads the current settings from these controls by name.
class frmOptions : public QDialog {
    Q_OBJECT
public:
    frmOptions(Platform& platform, ConnectionLog& log, OptionsHooks hooks, QWidget* parent = nullptr);

    // Reads every setting into the controls, runs the day check and the tariff selection.
    void load();
    // Writes the settings back as one batch; false when the store refused it.
    // Why it could not save; nothing when it did.
    std::optional<QString> save();
    // Picks the unit length in force into txtConint.
    void SetCharges();
    // Whether SetCharges picked the reduced rate.
    bool reducedRate() const { return reducedRate_; }
    // The holidays as stored in [Charges] holidays, or as edited since.
    QString holidays() const { return holidays_; }

    // Empties the password field and wipes the clear text it held, where no
    // other copy shares it.
    void forgetPassword();

    // The day's cost text of a count of units.
    QString costText(const QString& units) const;

    QRadioButton* rdiEntryNam;
    QLineEdit* txtEntryNam;
    QRadioButton* rdiPhone;
    QLineEdit* txtPhone;
    QLineEdit* txtLogin;
    QLineEdit* txtPassword;
    QCheckBox* chkDomain;
    QLineEdit* txtDomain;
    QLineEdit* txtConint;
    QCheckBox* chkDwarn;
    QLineEdit* txtWarn;
    QLineEdit* txtStdCharge;
    QLineEdit* txtRedCharge;
    QLineEdit* txtCurrency;
    QCheckBox* chkRed;
    QCheckBox* chkRedWeek;
    QLineEdit* txtRedStart;
    QLineEdit* txtRedEnd;
    QLineEdit* txtRedConint;
    QLineEdit* txtStdConint;
    QCheckBox* chkKeepLog;
    QLineEdit* txtTot;

    QTabWidget* tabs;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QPushButton* cmdApply;
    QPushButton* cmdRestrict;
    QPushButton* cmdClearLog;
    QPushButton* cmdHolidays;
    QPushButton* cmdDataPlan;
    QPushButton* cmdChoose;   // beside the entry name

    // Where the help page is looked for; the program's own folder by default.
    static QString helpPagePath();

signals:
    // The window asks its holder to destroy the record (OK, Cancel, close box).
    void finishedWithRecord();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void build();
    void dialChoiceChanged();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdApply_Click();
    void cmdClearLog_Click();
    void cmdRestrict_Click();
    void cmdHolidays_Click();
    void cmdDataPlan_Click();
    void cmdChoose_Click();

    Platform& p_;
    ConnectionLog& log_;
    OptionsHooks hooks_;
    bool reducedRate_ = false;
    QString holidays_;
    bool holidaysEdited_ = false;
    std::optional<DataPlan> dataPlan_;
    bool dataPlanEdited_ = false;
    // The dialer of the connection picked with "Choose...", stored with it as
    // long as the entry name is still the one picked.
    QString chosenName_;
    QString chosenDialer_;
};

void setHelpPagePathForTesting(const QString& path);

// Creates the record on first access, destroys it on demand, and creates it
// again at the next access, so nobody ever holds a stale record.
class OptionsHolder : public QObject {
    Q_OBJECT
public:
    OptionsHolder(Platform& platform, ConnectionLog& log, OptionsHooks hooks, QWidget* owner = nullptr)
        : p_(platform), log_(log), hooks_(std::move(hooks)), owner_(owner) {}
    ~OptionsHolder() override;

    frmOptions* get();
    frmOptions* operator->() { return get(); }
    bool exists() const { return !record_.isNull(); }
    void destroy();
    // Shows the record as the modal options window; returns at once.
    void showModal();

private:
    Platform& p_;
    ConnectionLog& log_;
    OptionsHooks hooks_;
    QWidget* owner_;
    QPointer<frmOptions> record_;
};

} // namespace korrin
