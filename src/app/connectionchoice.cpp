// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/connectionchoice.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "app/form1.h"
#include "app/program.h"
#include "platform/uihost.h"
#include "rules/settingskeys.h"
#include "settings/frmoptions.h"
#include "storage/settingsstore.h"

namespace korrin {

QList<ConnectionRow> chooserRows(const ConnectionListing& listing)
{
    QList<ConnectionRow> rows;
    for (const KnownConnection& c : listing.offered())
        rows << ConnectionRow{c.name, c.kind, dialerSettingFor(c)};
    return rows;
}

QStringList chooserNotes(const ConnectionListing& listing)
{
    QStringList notes;
    if (!listing.peersProblem.isEmpty())
        notes << listing.peersProblem;
    if (!listing.nmProblem.isEmpty())
        notes << QStringLiteral("NetworkManager's connections are not listed: %1.").arg(listing.nmProblem);
    return notes;
}

ConnectionChoice::ConnectionChoice(Platform& platform, Program& program) : p_(platform), program_(program) {}

ConnectionChoice::~ConnectionChoice()
{
    stopAsking();
}

void ConnectionChoice::stopAsking()
{
    // Its answers die with it; one that is being handed over is left to end first.
    if (QObject* a = asking_.data()) {
        asking_.clear();
        a->deleteLater();
        program_.form1().unsetCursor();
    }
}

bool ConnectionChoice::holdsConnect()
{
    if (!lister_)
        return false;
    frmOptions* o = program_.options.get();
    if (!o->rdiEntryNam->isChecked())
        return false;
    const QString entry = o->txtEntryNam->text();
    // Checked or picked a moment ago: this is the sequence it let go on.
    if (const std::optional<QString> cleared = std::exchange(cleared_, std::nullopt); cleared && *cleared == entry)
        return false;
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return true;
    }
    const QString setting = keys::read(p_.store, keys::dialer);
    const Presence peer = lister_->peer(entry);
    // Whatever NetworkManager holds, this name is dialled: at once, as before.
    if (entryNamesConnection(setting, entry, peer, Presence::Absent))
        return false;
    // A press while NetworkManager is still being asked asks anew.
    stopAsking();
    auto* asking = new QObject(this);
    asking_ = asking;
    program_.form1().setCursor(Qt::BusyCursor);
    lister_->list(asking, [this, asking, entry, setting, peer](const ConnectionListing& listing) {
        if (asking_ != asking)
            return;
        stopAsking();
        answered(entry, setting, peer, listing);
    });
    return true;
}

void ConnectionChoice::answered(const QString& entry, const QString& setting, Presence peer,
                                const ConnectionListing& listing)
{
    // What the user did meanwhile comes first: a window that waits for them,
    // or another way of dialling chosen.
    if (QApplication::activeModalWidget())
        return;
    frmOptions* o = program_.options.get();
    if (!o->rdiEntryNam->isChecked() || o->txtEntryNam->text() != entry)
        return;
    if (entryNamesConnection(setting, entry, peer, listing.profile(entry))) {
        connectAgain(entry);
        return;
    }
    choose(entry, listing);
}

void ConnectionChoice::choose(const QString& entry, const ConnectionListing& listing)
{
    Form1& owner = program_.form1();
    auto* c = new ConnectionChooser(ConnectionChooser::Purpose::Connect, entry, &owner);
    c->setRows(chooserRows(listing), chooserNotes(listing));
    connect(c, &QDialog::accepted, this, [this, c] { picked(c->chosen()); });
    // Once the chooser has gone: the options' gate may ask for a password.
    connect(c, &ConnectionChooser::optionsAsked, this,
            [this] { QTimer::singleShot(0, this, [this] { program_.openOptions(&program_.form1()); }); });
    chooser_ = c;
    showChooser(c, p_.ui);
}

void ConnectionChoice::picked(const ConnectionRow& row)
{
    try {
        p_.store.writeBatch(kApp, {keys::writeOf(keys::entrynam, row.name), keys::writeOf(keys::dialer, row.dialer)});
    } catch (const StoreError&) {
        p_.ui.message(&program_.form1(),
                      QStringLiteral("The connection chosen could not be saved. Check that the settings folder can be "
                                     "written, then press Connect again."),
                      QStringLiteral("Error"), BoxIcon::Error);
        return;
    }
    // The live record says what the store says, as after the options' OK.
    frmOptions* o = program_.options.get();
    o->txtEntryNam->setText(row.name);
    connectAgain(row.name);
}

void ConnectionChoice::connectAgain(const QString& entry)
{
    // From the event loop: the chooser or the answer that led here is done first.
    QTimer::singleShot(0, this, [this, entry] {
        cleared_ = entry;
        program_.form1().startconnect();
        cleared_.reset();
    });
}

void ConnectionChoice::listRows(QObject* context,
                                std::function<void(const QList<ConnectionRow>&, const QStringList&)> done)
{
    if (!lister_) {
        QTimer::singleShot(0, context, [done] { done({}, {}); });
        return;
    }
    lister_->list(context, [done](const ConnectionListing& listing) { done(chooserRows(listing), chooserNotes(listing)); });
}

} // namespace korrin
