// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace korrin {

class UiHost;

// A connection the user may pick, as the chooser shows it.
struct ConnectionRow {
    QString name;     // the entry name that dials it
    QString kind;     // what it is: "pppd peer", "Mobile broadband (GSM)", ...
    QString dialer;   // the "dialer" setting that dials it
    bool operator==(const ConnectionRow&) const = default;
};

// Lists the connections there are to dial and lets the user pick one. Connect
// opens it when the entry name names no connection (a first run's
// placeholder above all), and then it offers the options too; the options
// window opens it from "Choose..." beside the entry name.
class ConnectionChooser : public QDialog {
    Q_OBJECT
public:
    enum class Purpose {
        Connect,   // picking dials; "Options..." is offered
        Fill,      // picking fills the entry name
    };
    ConnectionChooser(Purpose purpose, const QString& entry, QWidget* parent = nullptr);
    ~ConnectionChooser() override;

    // The connections and what could not be looked at, one sentence each.
    // Until they come, the window says it is looking.
    void setRows(const QList<ConnectionRow>& rows, const QStringList& notes);
    bool listed() const { return listed_; }
    // The one picked; valid once the dialog was accepted.
    ConnectionRow chosen() const { return chosen_; }

    QLabel* lblIntro;
    QTreeWidget* lstConnections;
    QLabel* lblNote;
    QPushButton* cmdOK;        // "Connect" or "OK"
    QPushButton* cmdOptions;   // "Options...", for Connect only
    QPushButton* cmdCancel;

signals:
    // "Options..." closed the window.
    void optionsAsked();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void pick();

    Purpose purpose_;
    QString entry_;
    QList<ConnectionRow> rows_;
    ConnectionRow chosen_;
    bool listed_ = false;
    bool picked_ = false;
};

// Shows the chooser modal for the whole program, its frame centred on its
// owner's and on the screen (centred there while the owner is hidden); it is
// deleted when it closes.
void showChooser(ConnectionChooser* chooser, const UiHost& ui);

} // namespace korrin
