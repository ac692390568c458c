// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/dialerchoice.h"

#include "rules/settingskeys.h"
#include "storage/settingsstore.h"

#include <QTimer>

namespace korrin {

// Order matters: a phone number beats any setting, then an explicit value (compared trimmed and
// case-blind), then the profile answer. For example, (" NetworkManager ", true, true) gives Pppd,
// ("auto", false, true) gives NetworkManager and ("xyz", false, false) gives Pppd.
DialerKind chooseDialer(const QString& setting, bool phoneNumber, bool networkManagerHasProfile)
{
    if (phoneNumber)
        return DialerKind::Pppd;
    const QString s = setting.trimmed().toLower();
    if (s == u"pppd")
        return DialerKind::Pppd;
    if (s == u"networkmanager")
        return DialerKind::NetworkManager;
    return networkManagerHasProfile ? DialerKind::NetworkManager : DialerKind::Pppd;
}

// Empty and known values give no text. Others are cut to 40 characters with whitespace folded,
// plus "..." when longer: a 50-character value shows its first 40 and "...".
QString unknownDialerText(const QString& setting)
{
    const QString s = setting.trimmed().toLower();
    if (s.isEmpty() || s == u"auto" || s == u"pppd" || s == u"networkmanager")
        return {};
    // A hand-edited value may hold anything: shown short and on one line.
    QString shown = setting.left(40).simplified();
    if (setting.size() > 40)
        shown += QStringLiteral("...");
    return QStringLiteral("The setting [Connection] dialer \"%1\" is not auto, pppd or networkmanager; "
                          "korrin chooses the dialer as for auto.")
        .arg(shown);
}

// Each dialer's reports come through forward tagged with their source, which is how a dialer that
// no longer holds the dial is silenced.
ChoosingDialer::ChoosingDialer(SettingsStore& store, Dialer& pppd, Dialer& networkManager, ProfileFinder* finder)
    : store_(store), pppd_(pppd), nm_(networkManager), finder_(finder)
{
    for (Dialer* d : {&pppd_, &nm_})
        d->setLinkListener([this, d](const LinkStatus& s) { forward(d, s); });
}

// The listeners capture this, so they are cleared before it goes; a question still with the finder
// is cancelled first.
ChoosingDialer::~ChoosingDialer()
{
    dropChoice();
    for (Dialer* d : {&pppd_, &nm_})
        d->setLinkListener(nullptr);
}

void ChoosingDialer::setText(int dispId, const QString& value)
{
    // Resolved first, so an unknown id throws before either dialer is touched.
    const TextMember member = textMember(dispId);
    // Both keep every member, so each dials with what was last set on this
    // instance, whichever dialled before.
    pppd_.setText(dispId, value);
    nm_.setText(dispId, value);
    if (member == TextMember::EntryName) {
        entry_ = value;
        // The later of entry name and number decides; phone_ is what chooseDialer gets.
        phone_ = false;
    } else if (member == TextMember::PhoneNumber) {
        phone_ = true;
    }
}

void ChoosingDialer::call(int dispId)
{
    switch (dialMethod(dispId)) {
    case DialMethod::Dial:
        dial();
        break;
    case DialMethod::HangUp:
        // Bumping serial_ makes any posted Dialling report or finder answer for this dial stale.
        // While the choice waits, current_ is null and nothing is hung up.
        ++serial_;
        dropChoice();
        if (current_)
            current_->call(dial::HangUp);
        break;
    }
}

LinkCounters ChoosingDialer::counters() const
{
    return current_ ? current_->counters() : LinkCounters{};
}

namespace {

Dialer* leftBy(const LeftLine& line, Dialer& pppd, Dialer& nm)
{
    // Matched by name string. A line left by neither dialer gets the base class answers: Unknown,
    // or a refusal.
    if (line.dialer == pppd.name())
        return &pppd;
    if (line.dialer == nm.name())
        return &nm;
    return nullptr;
}

} // namespace

void ChoosingDialer::probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done)
{
    if (Dialer* d = leftBy(line, pppd_, nm_))
        d->probeLeftLine(line, std::move(done));
    else
        Dialer::probeLeftLine(line, std::move(done));
}

void ChoosingDialer::endLeftLine(const LeftLine& line, std::function<void(const QString&)> done)
{
    if (Dialer* d = leftBy(line, pppd_, nm_))
        d->endLeftLine(line, std::move(done));
    else
        Dialer::endLeftLine(line, std::move(done));
}

void ChoosingDialer::dropChoice()
{
    // Only an outstanding question is cancelled, so a second call does nothing.
    if (!choosing_)
        return;
    choosing_ = false;
    if (finder_)
        finder_->cancelFind();
}

void ChoosingDialer::dial()
{
    dropChoice();
    const quint64 serial = ++serial_;
    saidDialling_ = false;
    // A new dial ends the current one at once, whichever dialer takes it.
    if (Dialer* previous = std::exchange(current_, nullptr)) {
        try {
            previous->call(dial::HangUp);
        } catch (const DialError&) {
        }
    }
    const QString setting = keys::read(store_, keys::dialer);
    if (const QString unknown = unknownDialerText(setting); !unknown.isEmpty())
        notice_(unknown);
    const QString s = setting.trimmed().toLower();
    // The finder is asked only for an auto-like setting with an entry name and a finder. Every
    // other case is decided now, with no profile assumed.
    const bool asks = !phone_ && s != u"pppd" && s != u"networkmanager" && !entry_.isEmpty() && finder_;
    if (!asks) {
        take(chooseDialer(setting, phone_, false) == DialerKind::NetworkManager ? &nm_ : &pppd_);
        return;
    }

    choosing_ = true;
    const QString entry = entry_;
    // Dialling is said at once for the waiting choice, unless the dial was replaced, the choice
    // ended or it was already said.
    QTimer::singleShot(0, &context_, [this, serial, entry] {
        if (serial != serial_ || !choosing_ || saidDialling_)
            return;
        saidDialling_ = true;
        LinkStatus st;
        st.state = LinkState::Dialling;
        st.target = entry;
        report(st);
    });
    // The answer is reposted on context_, so take() never runs inside the finder's call.
    finder_->findProfile(entry, [this, serial, setting, entry](bool found) {
        // Handed over from the event loop, whatever called this.
        QTimer::singleShot(0, &context_, [this, serial, setting, entry, found] {
            if (serial != serial_ || !choosing_)
                return;
            choosing_ = false;
            Dialer* next = chooseDialer(setting, false, found) == DialerKind::NetworkManager ? &nm_ : &pppd_;
            try {
                // take sets current_ before dialling, so if the chosen dialer throws, current_
                // still points at it. Failed is then reported only while this dial is still the
                // one that dialer holds.
                take(next);
            } catch (const DialError& e) {
                if (serial != serial_ || current_ != next)
                    return;
                LinkStatus st;
                st.state = LinkState::Failed;
                st.target = entry;
                st.reason = QString::fromUtf8(e.what());
                report(st);
            }
        });
    });
}

void ChoosingDialer::take(Dialer* next)
{
    // current_ is set first, so reports the dialer makes during call() already pass forward.
    current_ = next;
    next->call(dial::Dial);
}

void ChoosingDialer::forward(const Dialer* from, const LinkStatus& status)
{
    // Only the dialer of the current dial speaks for the line.
    if (current_ != from)
        return;
    // A Dialling from the chosen dialer after the one said during the choice is dropped; all other
    // states pass.
    if (status.state == LinkState::Dialling) {
        // Said already while the choice was made.
        if (saidDialling_)
            return;
        saidDialling_ = true;
    }
    report(status);
}

} // namespace korrin
