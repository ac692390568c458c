#pragma once
#include "dialer.h"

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

// The dialer the program talks to: it holds the members as any dialer does
// and hands each dial to pppd or NetworkManager, as chooseDialer says and
// the settings store holds at the moment of the dial. The hang-up, the link
// states and the counters belong to whichever took the last dial.
class ChoosingDialer : public Dialer {
public:
    // hasProfile(entry) asks NetworkManager, only when the choice depends on it.
    using ProfileProbe = std::function<bool(const QString& entry)>;

    ChoosingDialer(SettingsStore& store, Dialer& pppd, Dialer& networkManager, ProfileProbe hasProfile);

    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;
    LinkCounters counters() const override;
    QString name() const override { return current_ ? current_->name() : QString(); }

    // The one that took the last dial; none before the first.
    Dialer* current() const { return current_; }

private:
    void dial();

    SettingsStore& store_;
    Dialer& pppd_;
    Dialer& nm_;
    ProfileProbe hasProfile_;
    Dialer* current_ = nullptr;
    bool phone_ = false;   // the later of entry name and number wins
    QString entry_;
};

} // namespace korrin
