// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/dialer.h"

#include "storage/secrets.h"
#include "storage/wipe.h"

#include <QFile>
#include <QTimer>

namespace korrin {

namespace {

// Reads one counter file as a bounded first line, trimmed and parsed as a whole number. It gives
// -1 when the file cannot be opened or the text is not a number. For example, "1834\n" gives 1834
// and an empty file gives -1.
qint64 readCounter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 v = f.readLine(32).trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

} // namespace

LinkCounters interfaceCounters(const QString& interfaceName, const QString& sysNet)
{
    // An interface name is one path component.
    if (interfaceName.isEmpty() || interfaceName.contains(u'/') || interfaceName.startsWith(u'.'))
        return {};
    // For "ppp0" under the default root, this reads "/sys/class/net/ppp0/statistics/tx_bytes" and
    // the matching rx_bytes.
    const QString base = sysNet + u'/' + interfaceName + QStringLiteral("/statistics/");
    LinkCounters c{readCounter(base + QStringLiteral("tx_bytes")), readCounter(base + QStringLiteral("rx_bytes"))};
    // Both counters or neither: if one file fails, the pair comes back unknown rather than half
    // filled.
    return c.known() ? c : LinkCounters{};
}

// The fallback for dialers that cannot tell is Unknown, posted with a zero-delay timer so done
// runs from the event loop and never inside this call.
void Dialer::probeLeftLine(const LeftLine&, std::function<void(LeftLineState)> done)
{
    QTimer::singleShot(0, [done = std::move(done)] { done(LeftLineState::Unknown); });
}

void Dialer::endLeftLine(const LeftLine&, std::function<void(const QString&)> done)
{
    // The fallback answer is a non-empty why, so the caller reads the line as not ended.
    QTimer::singleShot(0, [done = std::move(done)] { done(QStringLiteral("this dialer cannot end it")); });
}

MemberDialer::~MemberDialer()
{
    wipeText(password_);
}

TextMember textMember(int dispId)
{
    // An unknown id throws instead of mapping to a default, so setText and call refuse it before
    // changing anything.
    switch (dispId) {
    case dial::EntryName: return TextMember::EntryName;
    case dial::PhoneNumber: return TextMember::PhoneNumber;
    case dial::UserName: return TextMember::UserName;
    case dial::Password: return TextMember::Password;
    case dial::Domain: return TextMember::Domain;
    default: throw DialError("no such dialer property");
    }
}

DialMethod dialMethod(int dispId)
{
    switch (dispId) {
    case dial::Dial: return DialMethod::Dial;
    case dial::HangUp: return DialMethod::HangUp;
    default: throw DialError("no such dialer method");
    }
}

void MemberDialer::setText(int dispId, const QString& value)
{
    // Entry name and phone number each set target_, so whichever was set last is the one dial()
    // uses.
    switch (textMember(dispId)) {
    case TextMember::EntryName:
        entry_ = value;
        target_ = Target::Entry;
        break;
    case TextMember::PhoneNumber:
        phone_ = value;
        target_ = Target::Phone;
        break;
    case TextMember::UserName:
        login_ = value;
        break;
    case TextMember::Password:
        // The old password is wiped before the new value is assigned over it.
        wipeText(password_);
        password_ = value;
        break;
    case TextMember::Domain:
        domain_ = value;
        break;
    }
}

void MemberDialer::call(int dispId)
{
    switch (dialMethod(dispId)) {
    case DialMethod::Dial:
        dial();
        break;
    case DialMethod::HangUp:
        hangUp();
        break;
    }
}

} // namespace korrin
