// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/connectionlist.h"

#include "dial/networkmanager/nmcalls.h"
#include "dial/pppd/pppdrules.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace korrin {

namespace {

// A folder is not read without end: a peers folder holds a handful.
constexpr int kMostEntries = 10000;

QByteArray pathOf(const QString& folder, const QString& name)
{
    return QFile::encodeName(folder) + '/' + QFile::encodeName(name);
}

// Left out of the list, still dialled when named: copies beside a peer.
bool looksLikeACopy(const QString& name)
{
    static const QRegularExpression re(QStringLiteral(
        "(~|\\.(dpkg-(old|new|dist|bak|tmp)|ucf-(old|new|dist)|bak|old|orig|rej|save|swp|tmp))$"));
    return name.startsWith(u'.') || re.match(name).hasMatch();
}

// Names are ordered case-insensitively first, then case-sensitively, so the order is total; for
// exactly the same name, a pppd peer goes first. For example, "isp" and "ISP" are equal aside from
// case, and 'I' < 'i', so "ISP" comes first.
bool byName(const KnownConnection& a, const KnownConnection& b)
{
    if (const int c = a.name.compare(b.name, Qt::CaseInsensitive); c != 0)
        return c < 0;
    if (a.name != b.name)
        return a.name < b.name;
    return a.dialer == DialerKind::Pppd && b.dialer != DialerKind::Pppd;
}

// A missing group or key yields an invalid QVariant, so the result is an empty string rather than
// an error.
QString setting(const QMap<QString, QVariantMap>& s, const char* group, const char* key)
{
    return s.value(QString::fromLatin1(group)).value(QString::fromLatin1(key)).toString();
}

} // namespace

Presence pppdPeerPresence(const QString& folder, const QString& name)
{
    // A name pppd would not take as a peer is Absent without the file system being touched.
    if (!pppdPeerName(name))
        return Presence::Absent;
    struct stat st {};
    // stat follows links, so a link to a regular file is Present, while a link to a folder or
    // device is Absent.
    if (::stat(pathOf(folder, name).constData(), &st) == 0)
        return S_ISREG(st.st_mode) ? Presence::Present : Presence::Absent;
    // A dangling link, a loop of links or no such folder: pppd finds nothing
    // either. Only a folder korrin may not search hides what pppd (run as
    // root) might find.
    return errno == EACCES ? Presence::Unknown : Presence::Absent;
}

PeerListing pppdPeers(const QString& folder)
{
    PeerListing out;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // No folder at all means no peers and no problem; any other failure, such as EACCES, is
        // reported.
        if (errno != ENOENT && errno != ENOTDIR)
            out.problem = QStringLiteral("The pppd peers in %1 cannot be read.").arg(folder);
        return out;
    }
    int seen = 0;
    while (const dirent* e = ::readdir(dir)) {
        // Every entry counts towards the limit, even ones skipped below; past it the listing stops
        // quietly with what was gathered.
        if (++seen > kMostEntries)
            break;
        const QByteArray raw(e->d_name);
        // A name that is not UTF-8 cannot be shown, stored in the settings
        // and given back to pppd as the same bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder is stateless and made anew for each entry, so hasError() speaks of this name
        // alone.
        const QString name = utf8.decode(raw);
        if (utf8.hasError() || !pppdPeerName(name) || looksLikeACopy(name))
            continue;
        // Each name is checked again through stat, which drops subfolders, dangling links and
        // entries that cannot be searched (Unknown).
        if (pppdPeerPresence(folder, name) != Presence::Present)
            continue;
        out.peers << KnownConnection{name, DialerKind::Pppd, QStringLiteral("pppd peer"), {}};
    }
    ::closedir(dir);
    // readdir gives no set order, so the list is sorted once it is complete.
    std::sort(out.peers.begin(), out.peers.end(), byName);
    return out;
}

QString profileKind(const QMap<QString, QVariantMap>& s)
{
    const QString type = setting(s, "connection", "type");
    if (type == u"gsm")
        return QStringLiteral("Mobile broadband (GSM)");
    if (type == u"cdma")
        return QStringLiteral("Mobile broadband (CDMA)");
    if (type == u"pppoe")
        return QStringLiteral("PPPoE");
    if (type == u"adsl")
        return QStringLiteral("DSL");
    if (type == u"bluetooth" && setting(s, "bluetooth", "type") == u"dun")
        return QStringLiteral("Dial-up through a phone (Bluetooth)");
    if (type == u"vpn") {
        // "org.freedesktop.NetworkManager.openvpn" is an OpenVPN profile.
        const QString service = setting(s, "vpn", "service-type").section(u'.', -1);
        // "org.freedesktop.NetworkManager.openvpn" gives "VPN (openvpn)"; a missing service-type
        // gives plain "VPN".
        return service.isEmpty() ? QStringLiteral("VPN") : QStringLiteral("VPN (%1)").arg(service);
    }
    if (type == u"wireguard")
        return QStringLiteral("VPN (WireGuard)");
    // NM_METERED_YES: the profile says it is paid by use.
    if (s.value(QStringLiteral("connection")).value(QStringLiteral("metered")).toInt() == 1) {
        if (type == u"802-11-wireless")
            return QStringLiteral("Metered Wi-Fi");
        if (type == u"802-3-ethernet")
            return QStringLiteral("Metered wired");
        if (type == u"bluetooth")
            return QStringLiteral("Metered Bluetooth");
        return QStringLiteral("Metered connection");
    }
    // An empty kind keeps the profile in profiles but out of offered().
    return {};
}

QList<KnownConnection> ConnectionListing::offered() const
{
    // Peers are all kept, while profiles are deduplicated by id in NetworkManager's order. The
    // first profile wins even when it is not offered, so [("work", ""), ("work", "VPN")] offers
    // neither.
    QList<KnownConnection> out = peers;
    QStringList ids;
    for (const KnownConnection& p : profiles) {
        if (ids.contains(p.name))
            continue;
        ids << p.name;
        if (!p.kind.isEmpty())
            out << p;
    }
    // Equal names keep their order, and byName already puts a peer before a profile of the same
    // name.
    std::stable_sort(out.begin(), out.end(), byName);
    return out;
}

// All profiles are searched, offered or not, since any of them can be dialled by id.
Presence ConnectionListing::profile(const QString& id) const
{
    for (const KnownConnection& p : profiles) {
        if (p.name == id)
            return Presence::Present;
    }
    // A missing id is Absent only when the list is known to be complete.
    return nmKnown ? Presence::Absent : Presence::Unknown;
}

bool entryNamesConnection(const QString& dialerSetting, const QString& entry, Presence peer, Presence profile)
{
    if (entry.isEmpty())
        return false;
    // The setting is trimmed and lowercased, so " PPPD " selects pppd.
    const QString s = dialerSetting.trimmed().toLower();
    if (s == u"pppd")
        return peer != Presence::Absent;
    if (s == u"networkmanager")
        return profile != Presence::Absent;
    // For any other value, an entry names something unless the peer is surely absent, and a
    // profile counts only when surely present. Thus peer Absent with profile Unknown gives false.
    return peer != Presence::Absent || profile == Presence::Present;
}

QString dialerSettingFor(const KnownConnection& c)
{
    // Every dialer other than NetworkManager maps to "pppd".
    return c.dialer == DialerKind::NetworkManager ? QStringLiteral("networkmanager") : QStringLiteral("pppd");
}

SystemConnectionLister::SystemConnectionLister(QString peersFolder, LazyBus bus)
    : folder_(std::move(peersFolder)), bus_(std::move(bus))
{
}

Presence SystemConnectionLister::peer(const QString& name) const
{
    return pppdPeerPresence(folder_, name);
}

void SystemConnectionLister::list(QObject* context, std::function<void(const ConnectionListing&)> done)
{
    ConnectionListing listing;
    // The peers are read in this call, before NetworkManager is asked; only the profiles arrive
    // later.
    const PeerListing peers = pppdPeers(folder_);
    listing.peers = peers.peers;
    listing.peersProblem = peers.problem;
    // The lambda owns its copy of listing (mutable), fills in the profiles and hands that copy to
    // done.
    nm::listProfiles(bus_.get(), timeoutMs, context, [listing, done](const nm::ProfileList& found) mutable {
        listing.nmProblem = found.error;
        // An absent NetworkManager counts as known, so an empty profile list then means there are
        // none.
        listing.nmKnown = found.error.isEmpty() || found.absent;
        for (const nm::Profile& p : found.profiles) {
            // One korrin may not read is one the dialer cannot dial.
            if (p.settings.isEmpty() || p.id().isEmpty())
                continue;
            listing.profiles << KnownConnection{p.id(), DialerKind::NetworkManager, profileKind(p.settings), p.uuid()};
        }
        done(listing);
    });
}

} // namespace korrin
