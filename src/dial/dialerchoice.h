// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "dial/dialer.h"
#include "platform/notice.h"

#include <QObject>
#include <QString>
#include <functional>

namespace korrin {

class SettingsStore;

enum class DialerKind { Pppd, NetworkManager };

// Which dialer takes a dial. `setting` is the hand-edited "[Connection] dialer"
// value: "pppd", "networkmanager", anything else (and the default "auto")
// means NetworkManager when it has a profile of that name, pppd otherwise.
// A phone number always goes through pppd: NetworkManager has no number to
// dial, only profiles.
DialerKind chooseDialer(const QString& setting, bool phoneNumber, bool networkManagerHasProfile);

// The sentence for a "dialer" value that is none of the known ones, which is
// taken as "auto"; empty for a known value.
QString unknownDialerText(const QString& setting);

// Asks NetworkManager whether it holds a connection profile. The question
// goes over the bus, so the answer comes later, from the event loop.
class ProfileFinder {
public:
    virtual ~ProfileFinder() = default;
    // found(bool) is called once, never from inside this call, unless
    // cancelFind() or another findProfile comes first.
    virtual void findProfile(const QString& id, std::function<void(bool found)> found) = 0;
    virtual void cancelFind() = 0;
};

// The dialer the program talks to: it holds the members as any dialer does
// and hands each dial to pppd or NetworkManager, as chooseDialer says and
// the settings store holds at the moment of the dial. The hang-up, the link
// states and the counters belong to whichever took the last dial.
//
// When the choice depends on NetworkManager's profiles, the dial reports
// Dialling at once and is handed over once NetworkManager has answered; a
// hang-up or a new dial before that drops the question, and nothing is
// dialled for it. A dial the chosen dialer refuses then is a Failed dial.
class ChoosingDialer : public Dialer {
public:
    // finder may be null: then "auto" always means pppd.
    ChoosingDialer(SettingsStore& store, Dialer& pppd, Dialer& networkManager, ProfileFinder* finder);
    ~ChoosingDialer() override;

    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;
    LinkCounters counters() const override;
    QString name() const override { return current_ ? current_->name() : QString(); }
    LeftLine leftLine() const override { return current_ ? current_->leftLine() : LeftLine{}; }
    // Each to the dialer that left the line.
    void probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done) override;
    void endLeftLine(const LeftLine& line, std::function<void(const QString& why)> done) override;

    // The one that took the last dial; none before the first, and none while
    // the choice waits for NetworkManager.
    Dialer* current() const { return current_; }
    bool choosing() const { return choosing_; }
    // Where a "dialer" value korrin does not know is told, once per value.
    void setNotice(NoticeSink sink) { notice_.setSink(std::move(sink)); }

private:
    void dial();
    void dropChoice();
    void take(Dialer* next);
    void forward(const Dialer* from, const LinkStatus& status);

    SettingsStore& store_;
    Dialer& pppd_;
    Dialer& nm_;
    ProfileFinder* finder_;
    Dialer* current_ = nullptr;
    bool phone_ = false;   // the later of entry name and number wins
    QString entry_;
    NoticeOnce notice_;

    quint64 serial_ = 0;          // answers for an earlier dial are stale
    bool choosing_ = false;
    bool saidDialling_ = false;   // for the current dial
    QObject context_;             // posted work dies with this object
};

} // namespace korrin
