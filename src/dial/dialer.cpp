#include "dial/dialer.h"

#include "storage/secrets.h"
#include "storage/wipe.h"

#include <QFile>

namespace korrin {

namespace {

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
    const QString base = sysNet + u'/' + interfaceName + QStringLiteral("/statistics/");
    LinkCounters c{readCounter(base + QStringLiteral("tx_bytes")), readCounter(base + QStringLiteral("rx_bytes"))};
    return c.known() ? c : LinkCounters{};
}

MemberDialer::~MemberDialer()
{
    wipeText(password_);
}

void MemberDialer::setText(int dispId, const QString& value)
{
    switch (dispId) {
    case dial::EntryName:
        entry_ = value;
        target_ = Target::Entry;
        break;
    case dial::PhoneNumber:
        phone_ = value;
        target_ = Target::Phone;
        break;
    case dial::UserName:
        login_ = value;
        break;
    case dial::Password:
        wipeText(password_);
        password_ = value;
        break;
    case dial::Domain:
        domain_ = value;
        break;
    default:
        throw DialError("no such dialer property");
    }
}

void MemberDialer::call(int dispId)
{
    switch (dispId) {
    case dial::Dial:
        dial();
        break;
    case dial::HangUp:
        hangUp();
        break;
    default:
        throw DialError("no such dialer method");
    }
}

} // namespace korrin
