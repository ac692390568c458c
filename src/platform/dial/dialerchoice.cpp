/*
 * Picks pppd or NetworkManager to dial a connection and makes the two dialers act as one.
 * chooseDialer decides from three things: whether a phone number was given, the "dialer" setting,
 * and whether NetworkManager has a profile for the entry. ChoosingDialer passes every text member
 * to both dialers and chooses again at each Dial. When the choice moves, it hangs up the other
 * dialer, and it forwards link status only from the dialer in use. Hang up and counters go to that
 * dialer; any other call goes to pppd.
 */
#include "dialerchoice.h"

#include "settingsstore.h"

namespace korrin {

DialerKind chooseDialer(const QString& setting, bool phoneNumber, bool networkManagerHasProfile)
{
    // A phone number always goes to pppd. Next, a setting of pppd or networkmanager decides, in
    // any case and with spaces trimmed. Anything else, such as "auto", takes NetworkManager only
    // when it has a profile.
    if (phoneNumber)
        return DialerKind::Pppd;
    const QString s = setting.trimmed().toLower();
    if (s == u"pppd")
        return DialerKind::Pppd;
    if (s == u"networkmanager")
        return DialerKind::NetworkManager;
    return networkManagerHasProfile ? DialerKind::NetworkManager : DialerKind::Pppd;
}

ChoosingDialer::ChoosingDialer(SettingsStore& store, Dialer& pppd, Dialer& networkManager, ProfileProbe hasProfile)
    : store_(store), pppd_(pppd), nm_(networkManager), hasProfile_(std::move(hasProfile))
{
    // Only the dialer of the current dial speaks for the line.
    for (Dialer* d : {&pppd_, &nm_})
        d->setLinkListener([this, d](const LinkStatus& s) {
            // Reports from the dialer not in use are dropped.
            if (current_ == d)
                report(s);
        });
}

void ChoosingDialer::setText(int dispId, const QString& value)
{
    // Both keep every member, so each dials with what was last set on this
    // instance, whichever dialled before.
    pppd_.setText(dispId, value);
    nm_.setText(dispId, value);
    // Whichever of entry name and phone number was set last decides: setting a number after a name
    // dials the number through pppd.
    if (dispId == dial::EntryName) {
        entry_ = value;
        phone_ = false;
    } else if (dispId == dial::PhoneNumber) {
        phone_ = true;
    }
}

void ChoosingDialer::call(int dispId)
{
    if (dispId == dial::Dial) {
        dial();
        return;
    }
    if (dispId == dial::HangUp) {
        if (current_)
            current_->call(dial::HangUp);
        return;
    }
    // Any other call reaches pppd only.
    pppd_.call(dispId);
}

LinkCounters ChoosingDialer::counters() const
{
    // Empty counters until a dial has picked a dialer.
    return current_ ? current_->counters() : LinkCounters{};
}

void ChoosingDialer::dial()
{
    const QString setting = store_.read(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QStringLiteral("auto"));
    const QString s = setting.trimmed().toLower();
    const bool asks = !phone_ && s != u"pppd" && s != u"networkmanager";
    // The profile probe runs only when the setting leaves the choice open, an entry name is set
    // and a probe was given. Example: setting "Auto", entry "Work", probe true gives
    // NetworkManager.
    const bool hasProfile = asks && !entry_.isEmpty() && hasProfile_ && hasProfile_(entry_);
    Dialer* next = chooseDialer(setting, phone_, hasProfile) == DialerKind::NetworkManager ? &nm_ : &pppd_;
    // A new dial ends the current one, also when the other dialer takes it.
    if (current_ && current_ != next) {
        Dialer* previous = current_;
        // Cleared first so link reports the previous dialer sends while hanging up are dropped. A
        // DialError from that hang up does not stop the new dial.
        current_ = nullptr;
        try {
            previous->call(dial::HangUp);
        } catch (const DialError&) {
        }
    }
    // Set before dialling so reports during the dial already pass through. When next is already
    // current, it is dialled again without a hang up.
    current_ = next;
    next->call(dial::Dial);
}

} // namespace korrin
