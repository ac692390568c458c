// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "dial/connectionlist.h"
#include "platform/platform.h"
#include "settings/connectionchooser.h"

namespace korrin {

class Program;

// The chooser's rows: the connections offered, by name.
QList<ConnectionRow> chooserRows(const ConnectionListing& listing);
// What could not be looked at, one sentence each.
QStringList chooserNotes(const ConnectionListing& listing);

// Connect with an entry name that names no connection (above all a first
// run's placeholder) dials nothing: the user picks one of the connections
// there are, which is stored and dialled, or goes to the options. A phone
// number, or neither way of dialling chosen, is dialled as before.
class ConnectionChoice : public QObject {
    Q_OBJECT
public:
    ConnectionChoice(Platform& platform, Program& program);
    ~ConnectionChoice() override;

    // None: every entry name is dialled as it stands.
    void setLister(ConnectionLister* lister) { lister_ = lister; }
    ConnectionLister* lister() const { return lister_; }

    // Asked by the connect sequence once its refusals have passed: true
    // when it must not go on now. Then it runs again by itself once
    // NetworkManager has said the name is there, or once the user has
    // picked a connection.
    bool holdsConnect();

    // The rows and notes for the options window's chooser.
    void listRows(QObject* context, std::function<void(const QList<ConnectionRow>&, const QStringList&)> done);

    // NetworkManager is being asked about the entry name.
    bool asking() const { return !asking_.isNull(); }
    // The chooser opened by Connect, while it is open.
    ConnectionChooser* chooser() const { return chooser_.data(); }

private:
    void answered(const QString& entry, const QString& setting, Presence peer, const ConnectionListing& listing);
    void choose(const QString& entry, const ConnectionListing& listing);
    void picked(const ConnectionRow& row);
    // Runs the connect sequence again, past this check, for this entry name.
    void connectAgain(const QString& entry);
    void stopAsking();

    Platform& p_;
    Program& program_;
    ConnectionLister* lister_ = nullptr;
    QPointer<QObject> asking_;             // the question under way; its answers die with it
    QPointer<ConnectionChooser> chooser_;
    std::optional<QString> cleared_;       // the entry name the next sequence dials unasked
};

} // namespace korrin
