// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The connections there are to dial: pppd peers in a real folder (files,
// links, folders, odd names), NetworkManager's profiles from python-dbusmock
// on a private system bus, and whether an entry name reaches one of them.
#include "dial/connectionlist.h"
#include "dial/networkmanager/nmbus.h"
#include "dial/networkmanager/secretagent.h"
#include "nmmock.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korrin;
using namespace korrin::test;

namespace {

const char* presenceName(Presence p)
{
    switch (p) {
    case Presence::Absent: return "absent";
    case Presence::Present: return "present";
    case Presence::Unknown: return "unknown";
    }
    return "?";
}

QStringList namesOf(const QList<KnownConnection>& list)
{
    QStringList out;
    for (const KnownConnection& c : list)
        out << c.name;
    return out;
}

// Made from the bytes as they are: a name that is not UTF-8 stays so.
bool makeFile(const QByteArray& path)
{
    // Opened with POSIX calls on the raw path bytes, so the name reaches the file system byte for
    // byte; O_TRUNC empties a file that is already there, and 0644 leaves it readable to others.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char text[] = "/dev/ttyS0\n115200\n";
    // The write counts only when it reports every byte of the text without its terminating NUL
    // (sizeof text - 1); a short or failed write makes the result false.
    const bool ok = ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
    // close runs even after a failed write, so the descriptor is always released; true only when
    // both the write and the close succeeded.
    return ::close(fd) == 0 && ok;
}

// A peers folder as a machine may hold it.
// A fixture link that could not be made would test nothing.
void mustLink(const char* target, const char* name)
{
    // symlink fails when the name already exists; ADD_FAILURE marks the test failed but lets it go
    // on, so the other cases still run.
    if (::symlink(target, name) != 0)
        ADD_FAILURE() << "cannot make the link " << name;
}

// Builds a peers folder inside one temporary folder and the link targets inside a second one, so
// "linked" and "linked-folder" point outside the peers folder; both folders go when the object is
// destroyed.
struct PeersFolder {
    QTemporaryDir tmp;
    QByteArray dir;
    QTemporaryDir elsewhere;

    PeersFolder()
    {
        // Kept as bytes so that names which are not UTF-8 can be appended to it unchanged.
        dir = QFile::encodeName(tmp.path()) + "/peers";
        ::mkdir(dir.constData(), 0755);
        const QByteArray outside = QFile::encodeName(elsewhere.path());
        // "real" is made as a link target; "gone" is never made, so "dangling" points at nothing,
        // and "adir" is a folder target.
        makeFile(outside + "/real");
        ::mkdir((outside + "/adir").constData(), 0755);
        // Names that test plain files: capitals, a space, a multi-byte UTF-8 name, a leading dot,
        // backup-like suffixes, a leading dash, an embedded newline, and bytes that are not valid
        // UTF-8.
        for (const char* name : {"isp", "Work", "alpha", "with space", "\xc3\xbcml\xc3\xa4ut", ".hidden", "isp~",
                                 "isp.dpkg-old", "isp.bak", "-nodetach", "line\nbreak", "bad\xff" "bytes"})
            makeFile(dir + '/' + name);
        ::mkdir((dir + "/folder").constData(), 0755);
        ::mkfifo((dir + "/pipe").constData(), 0644);
        mustLink((outside + "/real").constData(), (dir + "/linked").constData());
        // A relative link target is resolved against the link's own folder, so "relative" reaches
        // the "isp" file in the peers folder.
        mustLink("isp", (dir + "/relative").constData());
        mustLink((outside + "/gone").constData(), (dir + "/dangling").constData());
        mustLink((outside + "/adir").constData(), (dir + "/linked-folder").constData());
        // The link points at itself, so resolving it never reaches a file.
        mustLink("loop", (dir + "/loop").constData());
    }
    // Decoded back to a QString because the listing functions take their folder as text.
    QString path() const { return QFile::decodeName(dir); }
};

} // namespace

// What "call NAME" would find, and what a user is offered to pick.
TEST(PppdPeers, FilesAndLinksToFilesAreListedCopiesAndOddNamesAreNot)
{
    // pppdPeerPresence and the listing are checked separately, because several names pppd would
    // find (hidden and backup-like ones) are still not offered.
    PeersFolder f;
    const struct {
        const char* name;
        Presence presence;   // what pppd would find
        bool listed;         // what the user is offered
    } cases[] = {
        {"isp", Presence::Present, true},
        {"Work", Presence::Present, true},
        {"with space", Presence::Present, true},
        {"\xc3\xbcml\xc3\xa4ut", Presence::Present, true},
        {"linked", Presence::Present, true},          // a link to a file elsewhere
        {"relative", Presence::Present, true},        // a link within the folder
        {".hidden", Presence::Present, false},        // dialled when named, not offered
        {"isp~", Presence::Present, false},
        {"isp.dpkg-old", Presence::Present, false},
        {"isp.bak", Presence::Present, false},
        {"-nodetach", Presence::Absent, false},       // would read as an option
        {"line\nbreak", Presence::Absent, false},
        {"folder", Presence::Absent, false},
        {"pipe", Presence::Absent, false},
        {"dangling", Presence::Absent, false},
        {"linked-folder", Presence::Absent, false},
        {"loop", Presence::Absent, false},
        {"missing", Presence::Absent, false},
        {"../peers/isp", Presence::Absent, false},    // not a plain file name
        {"sub/isp", Presence::Absent, false},
        {"..", Presence::Absent, false},
        {".", Presence::Absent, false},
        {"", Presence::Absent, false},
    };
    // Listed once for the whole folder; presence is then asked name by name.
    const PeerListing listing = pppdPeers(f.path());
    EXPECT_TRUE(listing.problem.isEmpty()) << listing.problem.toStdString();
    const QStringList listed = namesOf(listing.peers);
    // Each name is converted with fromUtf8, so the table's UTF-8 bytes are compared as the text
    // the user would type.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // On failure the presence is asked a second time only to print what it was.
        EXPECT_EQ(pppdPeerPresence(f.path(), name), c.presence)
            << '"' << c.name << "\" is " << presenceName(pppdPeerPresence(f.path(), name));
        EXPECT_EQ(listed.contains(name), c.listed) << '"' << c.name << '"';
    }
    // Not "bad\xffbytes" either: a name that is not UTF-8 comes back as other
    // bytes, and "call" would name another peer.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("alpha"), QStringLiteral("isp"), QStringLiteral("linked"),
                                   QStringLiteral("relative"), QStringLiteral("with space"), QStringLiteral("Work")}
                       << QStringLiteral("\u00fcml\u00e4ut")))
        << "by name, upper and lower case together";
    // Every listed peer, whatever its name, is tagged as a pppd connection with the kind text
    // "pppd peer".
    for (const KnownConnection& c : listing.peers) {
        EXPECT_EQ(c.dialer, DialerKind::Pppd);
        EXPECT_EQ(c.kind, QStringLiteral("pppd peer"));
    }
}

// A missing folder and a plain file where the folder should be both give an empty listing and no
// problem text, since no peers folder means no peers.
TEST(PppdPeers, AFolderThatIsNotThereHoldsNoneAndSaysNothing)
{
    QTemporaryDir tmp;
    for (const QString& folder : {tmp.filePath(QStringLiteral("none")), tmp.filePath(QStringLiteral("file"))}) {
        // Only the second path is created, and as a file.
        if (folder.endsWith(u"file"))
            makeFile(QFile::encodeName(folder));
        const PeerListing l = pppdPeers(folder);
        EXPECT_TRUE(l.peers.isEmpty());
        EXPECT_TRUE(l.problem.isEmpty()) << l.problem.toStdString();
        // Here a name is Absent, not Unknown: unlike the unreadable folder below, there is nothing
        // to hide it.
        EXPECT_EQ(pppdPeerPresence(folder, QStringLiteral("isp")), Presence::Absent);
    }
}

// As pppd's own folder is for a user outside the group dip: korrin sees
// nothing there, but a pppd that runs as root might, so the name is not
// taken as missing.
TEST(PppdPeers, AFolderKorrinMayNotReadHidesWhatIsThere)
{
    // Mode 0 takes away read and search rights on the folder itself.
    PeersFolder f;
    ::chmod(f.dir.constData(), 0);
    // Each check returns its own code, so the exit code of a child process shows which one failed.
    auto look = [&] {
        const PeerListing l = pppdPeers(f.path());
        if (!l.peers.isEmpty())
            return 10;
        // The problem text names the folder.
        if (l.problem != QStringLiteral("The pppd peers in %1 cannot be read.").arg(f.path()))
            return 11;
        // Both an existing and a missing name come back Unknown: with the folder unreadable the
        // two cannot be told apart.
        if (pppdPeerPresence(f.path(), QStringLiteral("isp")) != Presence::Unknown)
            return 12;
        if (pppdPeerPresence(f.path(), QStringLiteral("missing")) != Presence::Unknown)
            return 13;
        return 0;
    };
    // Root's permission checks do not stop it reading a mode-0 folder, so the checks run in a
    // child that first drops to uid and gid 65534.
    if (geteuid() == 0) {
        // Root reads any folder: the look is taken as another user.
        const pid_t child = spawnChild([&] {
            // The group is dropped before the user, because once the user id is dropped the
            // process may no longer change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 20;
            return look();
        });
        // The child's exit code carries look()'s code, or 20 if dropping rights failed.
        EXPECT_EQ(childExitCode(child), 0);
    } else {
        // Not root: mode 0 already keeps this process out, so the checks run here.
        EXPECT_EQ(look(), 0);
    }
    ::chmod(f.dir.constData(), 0755);
}

// connection.type and the rest of a profile's settings, and what the user is shown.
TEST(ProfileKind, DialUpMobileDslAndVpnKindsAndWhatIsMarkedMeteredAreOffered)
{
    // Builds a profile with connection.type and id set; "metered" is added only for a value of 0
    // or more, and the extra group only when it is named. The cases show that a value of 1 marks a
    // profile as metered, while 0 and 2 do not.
    auto settings = [](const char* type, QVariantMap more = {}, const char* group = nullptr, int metered = -1) {
        NmSettings s;
        s[QStringLiteral("connection")] = {{QStringLiteral("type"), QString::fromLatin1(type)},
                                           {QStringLiteral("id"), QStringLiteral("x")}};
        if (metered >= 0)
            s[QStringLiteral("connection")][QStringLiteral("metered")] = metered;
        if (group)
            s[QString::fromLatin1(group)] = more;
        return s;
    };
    // With this service type the expected kind is "VPN (openvpn)"; with no vpn group at all it is
    // plain "VPN".
    const QVariantMap openvpn{{QStringLiteral("service-type"), QStringLiteral("org.freedesktop.NetworkManager.openvpn")}};
    // An empty kind means the profile is not offered to the user; a metered value of 1 turns some
    // of these into offered "Metered ..." kinds.
    const struct {
        const char* what;
        NmSettings s;
        const char* kind;
    } cases[] = {
        {"gsm", settings("gsm"), "Mobile broadband (GSM)"},
        {"cdma", settings("cdma"), "Mobile broadband (CDMA)"},
        {"pppoe", settings("pppoe"), "PPPoE"},
        {"adsl", settings("adsl"), "DSL"},
        {"bluetooth dun", settings("bluetooth", {{QStringLiteral("type"), QStringLiteral("dun")}}, "bluetooth"),
         "Dial-up through a phone (Bluetooth)"},
        {"bluetooth panu", settings("bluetooth", {{QStringLiteral("type"), QStringLiteral("panu")}}, "bluetooth"), ""},
        {"bluetooth panu, metered", settings("bluetooth", {{QStringLiteral("type"), QStringLiteral("panu")}}, "bluetooth", 1),
         "Metered Bluetooth"},
        {"vpn", settings("vpn", openvpn, "vpn"), "VPN (openvpn)"},
        {"vpn without service", settings("vpn"), "VPN"},
        {"wireguard", settings("wireguard"), "VPN (WireGuard)"},
        {"wifi", settings("802-11-wireless"), ""},
        {"wifi, metered", settings("802-11-wireless", {}, nullptr, 1), "Metered Wi-Fi"},
        {"wifi, not metered", settings("802-11-wireless", {}, nullptr, 2), ""},
        {"wifi, metered unknown", settings("802-11-wireless", {}, nullptr, 0), ""},
        {"ethernet", settings("802-3-ethernet"), ""},
        {"ethernet, metered", settings("802-3-ethernet", {}, nullptr, 1), "Metered wired"},
        {"bridge, metered", settings("bridge", {}, nullptr, 1), "Metered connection"},
        {"loopback", settings("loopback"), ""},
        {"no settings", NmSettings{}, ""},
    };
    // The descriptive field is only printed, to name a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(profileKind(c.s), QString::fromUtf8(c.kind)) << c.what;
}

// The rule of the dialers (chooseDialer, pppdRefusal, the NetworkManager
// dialer): which names they would dial.
TEST(EntryNamesConnection, AsTheDialersTakeTheName)
{
    using P = Presence;
    // peer and profile are what korrin found for the entry name; dials says whether the chosen
    // dialer would find a connection by that name.
    const struct {
        const char* setting;
        const char* entry;
        P peer;
        P profile;
        bool dials;
    } cases[] = {
        // auto (and any other text): the profile, else the peer
        {"auto", "MyConnection", P::Absent, P::Absent, false},
        {"auto", "Travel SIM", P::Absent, P::Present, true},
        {"auto", "isp", P::Present, P::Absent, true},
        {"auto", "isp", P::Present, P::Present, true},
        {"auto", "isp", P::Unknown, P::Absent, true},          // pppd may see what korrin does not
        {"auto", "isp", P::Absent, P::Unknown, false},         // an unanswered NetworkManager holds nothing: pppd dials
        {"auto", "isp", P::Present, P::Unknown, true},
        {"", "isp", P::Absent, P::Absent, false},
        {"", "isp", P::Present, P::Absent, true},
        {"something else", "Travel SIM", P::Absent, P::Present, true},
        // pppd: the peer alone
        {"pppd", "isp", P::Present, P::Absent, true},
        {"pppd", "Travel SIM", P::Absent, P::Present, false},
        {"pppd", "isp", P::Unknown, P::Absent, true},
        {" PPPD ", "Travel SIM", P::Absent, P::Present, false},
        // networkmanager: the profile alone; one that cannot be asked says why itself
        {"networkmanager", "Travel SIM", P::Absent, P::Present, true},
        {"networkmanager", "isp", P::Present, P::Absent, false},
        {"networkmanager", "Travel SIM", P::Absent, P::Unknown, true},
        {"NetworkManager", "isp", P::Present, P::Absent, false},
        // no name at all names nothing, whatever is there
        {"auto", "", P::Present, P::Present, false},
        {"pppd", "", P::Unknown, P::Unknown, false},
        {"networkmanager", "", P::Unknown, P::Unknown, false},
    };
    // The cases show the setting compared without regard to case or surrounding blanks (" PPPD ",
    // "NetworkManager"), and any other text, even empty, treated as auto.
    for (const auto& c : cases) {
        EXPECT_EQ(entryNamesConnection(QString::fromUtf8(c.setting), QString::fromUtf8(c.entry), c.peer, c.profile),
                  c.dials)
            << "dialer=" << c.setting << " entry=\"" << c.entry << "\" peer " << presenceName(c.peer) << ", profile "
            << presenceName(c.profile);
    }
}

TEST(ConnectionListing, OffersPeersAndOfferedProfilesByNameAndTheFirstOfOneId)
{
    // Filled by hand to test offered() and profile() without a bus.
    ConnectionListing l;
    l.peers = {{QStringLiteral("isp"), DialerKind::Pppd, QStringLiteral("pppd peer"), {}},
               {QStringLiteral("Travel SIM"), DialerKind::Pppd, QStringLiteral("pppd peer"), {}}};
    // Two ids appear twice: only the first profile of each id counts. The first "Home Wi-Fi" has
    // an empty kind and is not offered, and the second is never offered. The first "Office" (VPN)
    // is offered and the PPPoE one is not.
    l.profiles = {{QStringLiteral("Travel SIM"), DialerKind::NetworkManager, QStringLiteral("Mobile broadband (GSM)"), QStringLiteral("u1")},
                  {QStringLiteral("Home Wi-Fi"), DialerKind::NetworkManager, QString(), QStringLiteral("u2")},
                  {QStringLiteral("Office"), DialerKind::NetworkManager, QStringLiteral("VPN"), QStringLiteral("u3")},
                  {QStringLiteral("Office"), DialerKind::NetworkManager, QStringLiteral("PPPoE"), QStringLiteral("u4")},
                  {QStringLiteral("Home Wi-Fi"), DialerKind::NetworkManager, QStringLiteral("VPN"), QStringLiteral("u5")}};
    // nmKnown says whether NetworkManager's profiles were learned; profile() below depends on it.
    l.nmKnown = true;
    // The expected order is by name without regard to case ("isp" before "Office"), and a peer
    // comes before a profile of the same name.
    const QList<KnownConnection> offered = l.offered();
    QStringList seen;
    for (const KnownConnection& c : offered)
        seen << c.name + u'/' + c.kind;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("isp/pppd peer"), QStringLiteral("Office/VPN"),
                                 QStringLiteral("Travel SIM/pppd peer"), QStringLiteral("Travel SIM/Mobile broadband (GSM)")}))
        << seen.join(QStringLiteral(", ")).toStdString()
        << "\n(a second profile of an id is never dialled: \"Home Wi-Fi\" dials the Wi-Fi)";
    // offered[2] is the "Travel SIM" peer and offered[3] the profile of that name, so each maps
    // back to its own dialer setting.
    EXPECT_EQ(dialerSettingFor(offered[2]), QStringLiteral("pppd"));
    EXPECT_EQ(dialerSettingFor(offered[3]), QStringLiteral("networkmanager"));

    // profile() looks through every profile, not only the offered ones.
    EXPECT_EQ(l.profile(QStringLiteral("Home Wi-Fi")), Presence::Present) << "any kind dials, offered or not";
    EXPECT_EQ(l.profile(QStringLiteral("isp")), Presence::Absent);
    // Once the profiles are not known, a name not found is Unknown rather than Absent.
    l.nmKnown = false;
    EXPECT_EQ(l.profile(QStringLiteral("isp")), Presence::Unknown);
}

// Against python-dbusmock's NetworkManager on a private system bus.
class ListerOnBus : public PrivateBusTest {
protected:
    // When there is no private bus, setup stops early and the peers file is not made.
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        if (!onBus())
            return;
        registerNmTypes();
        // Every test in this fixture has one pppd peer, "isp".
        makeFile(QFile::encodeName(peers.path()) + "/isp");
    }
    void TearDown() override { mock.stop(); }

    // Adds a profile to the mock through the Settings interface's AddConnection and returns the
    // new object path. On an error reply the EXPECT fails and the path comes back empty, because
    // value(0) of an empty argument list is empty.
    QString addConnection(const char* id, const char* type, const QVariantMap& extra = {}, const char* group = nullptr,
                          int metered = -1)
    {
        NmSettings s;
        s[QStringLiteral("connection")] = {{QStringLiteral("id"), QString::fromUtf8(id)},
                                           {QStringLiteral("type"), QString::fromLatin1(type)}};
        if (metered >= 0)
            s[QStringLiteral("connection")][QStringLiteral("metered")] = metered;
        if (group)
            s[QString::fromLatin1(group)] = extra;
        const QDBusMessage r = NmMock::call(nm::SettingsPath, nm::SettingsInterface, QStringLiteral("AddConnection"),
                                            {QVariant::fromValue(s)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return r.arguments().value(0).value<QDBusObjectPath>().path();
    }

    // The listing, as it comes from the event loop; how long it took.
    std::optional<ConnectionListing> listAll(SystemConnectionLister& lister, qint64* ms = nullptr)
    {
        // Stays empty if no answer arrives in time; callers ASSERT on it.
        std::optional<ConnectionListing> got;
        // Passed as the asker; the callback belongs to it and must not run once it is gone (tested
        // last).
        QObject context;
        QElapsedTimer t;
        t.start();
        lister.list(&context, [&](const ConnectionListing& l) { got = l; });
        // The answer must come later from the event loop, never synchronously inside list().
        EXPECT_FALSE(got.has_value()) << "answered from inside the call";
        // Waits up to 15 seconds; the result of the wait is not checked here but through the
        // optional.
        waitUntil([&] { return got.has_value(); }, 15000);
        if (ms)
            *ms = t.elapsed();
        return got;
    }

    // One folder for the peers; the fixture's members are destroyed in reverse order, the mock
    // first.
    QTemporaryDir peers;
    NmMock mock;
};

// Nine profiles of varied kinds; all must be listed, but only the dial-up, mobile, DSL, VPN and
// metered ones offered.
TEST_F(ListerOnBus, ListsEveryProfileAndOffersTheKindsKorrinTimes)
{
    ASSERT_TRUE(mock.start());
    const QVariantMap dun{{QStringLiteral("type"), QStringLiteral("dun")}};
    const QVariantMap l2tp{{QStringLiteral("service-type"), QStringLiteral("org.freedesktop.NetworkManager.l2tp")}};
    addConnection("Travel SIM", "gsm");
    addConnection("Home Wi-Fi", "802-11-wireless");
    addConnection("Office", "vpn", l2tp, "vpn");
    addConnection("Phone tether", "802-11-wireless", {}, nullptr, 1);
    addConnection("Tunnel", "wireguard");
    addConnection("DSL line", "pppoe");
    addConnection("Old phone", "bluetooth", dun, "bluetooth");
    addConnection("Wired", "802-3-ethernet");
    // Gives the offered list both a peer and a profile called "isp".
    addConnection("isp", "cdma");   // shares its name with the peer

    SystemConnectionLister lister(peers.path());
    const auto l = listAll(lister);
    ASSERT_TRUE(l.has_value()) << "no answer";
    EXPECT_TRUE(l->nmKnown);
    EXPECT_TRUE(l->nmProblem.isEmpty()) << l->nmProblem.toStdString();
    // The listing keeps profiles in the order NetworkManager gave them, here the order they were
    // added; only offered() sorts.
    EXPECT_EQ(namesOf(l->profiles),
              (QStringList{QStringLiteral("Travel SIM"), QStringLiteral("Home Wi-Fi"), QStringLiteral("Office"),
                           QStringLiteral("Phone tether"), QStringLiteral("Tunnel"), QStringLiteral("DSL line"),
                           QStringLiteral("Old phone"), QStringLiteral("Wired"), QStringLiteral("isp")}))
        << "every profile, in NetworkManager's order";
    // Each profile carries its UUID from the mock.
    for (const KnownConnection& p : l->profiles) {
        EXPECT_EQ(p.dialer, DialerKind::NetworkManager);
        EXPECT_FALSE(p.uuid.isEmpty()) << p.name.toStdString();
    }
    QStringList offered;
    for (const KnownConnection& c : l->offered())
        offered << c.name + u'/' + c.kind;
    // "Home Wi-Fi" and "Wired" have empty kinds and are missing; "Phone tether" is offered only
    // because it is metered. Sorting ignores case, so "isp" falls between "DSL line" and "Office".
    EXPECT_EQ(offered, (QStringList{QStringLiteral("DSL line/PPPoE"), QStringLiteral("isp/pppd peer"),
                                    QStringLiteral("isp/Mobile broadband (CDMA)"), QStringLiteral("Office/VPN (l2tp)"),
                                    QStringLiteral("Old phone/Dial-up through a phone (Bluetooth)"),
                                    QStringLiteral("Phone tether/Metered Wi-Fi"), QStringLiteral("Travel SIM/Mobile broadband (GSM)"),
                                    QStringLiteral("Tunnel/VPN (WireGuard)")}))
        << offered.join(QStringLiteral(", ")).toStdString();
    // "Wired" is not offered but is still Present, so an entry naming it can still dial it.
    EXPECT_EQ(l->profile(QStringLiteral("Wired")), Presence::Present);
    EXPECT_EQ(l->profile(QStringLiteral("MyConnection")), Presence::Absent);
    // peer() asks the lister's peers folder directly, not the listing.
    EXPECT_EQ(lister.peer(QStringLiteral("isp")), Presence::Present);
    EXPECT_EQ(lister.peer(QStringLiteral("MyConnection")), Presence::Absent);
}

// Without NetworkManager, the bus says so at once: no profiles, surely.
TEST_F(ListerOnBus, NoNetworkManagerIsKnownAtOnce)
{
    // The mock is not started, so no NetworkManager is on the bus.
    SystemConnectionLister lister(peers.path());
    qint64 ms = 0;
    const auto l = listAll(lister, &ms);
    ASSERT_TRUE(l.has_value()) << "no answer";
    // Under two seconds: the lister must neither wait for NetworkManager nor start it through the
    // bus.
    EXPECT_LT(ms, 2000) << "NetworkManager is not waited for, nor started";
    // A bus that says NetworkManager is not there is a sure answer, so nmKnown stays true and
    // "isp" is Absent rather than Unknown.
    EXPECT_TRUE(l->nmKnown);
    EXPECT_EQ(l->nmProblem, QStringLiteral("NetworkManager is not running"));
    EXPECT_TRUE(l->profiles.isEmpty());
    EXPECT_EQ(namesOf(l->peers), QStringList{QStringLiteral("isp")});
    EXPECT_EQ(l->profile(QStringLiteral("isp")), Presence::Absent);
}

// A NetworkManager that never answers is given up after the timeout; what it
// holds is then not known.
TEST_F(ListerOnBus, AHungNetworkManagerIsGivenUpAfterTheTimeout)
{
    // The mock is started with ListConnections held, so that call gets no reply.
    ASSERT_TRUE(mock.start(QStringLiteral("{\"hold\": [\"ListConnections\"]}")));
    addConnection("Travel SIM", "gsm");
    SystemConnectionLister lister(peers.path());
    // A short timeout keeps the test quick; the bounds below give the timer slack both ways.
    lister.timeoutMs = 400;
    qint64 ms = 0;
    const auto l = listAll(lister, &ms);
    ASSERT_TRUE(l.has_value()) << "no answer";
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 3000);
    // A timeout leaves the profiles not known, so even a profile that exists is Unknown.
    EXPECT_FALSE(l->nmKnown);
    EXPECT_EQ(l->nmProblem, QStringLiteral("NetworkManager did not answer in time"));
    EXPECT_EQ(l->profile(QStringLiteral("Travel SIM")), Presence::Unknown);
    // The peers come from the folder and are listed even when NetworkManager gives no answer.
    EXPECT_EQ(namesOf(l->peers), QStringList{QStringLiteral("isp")}) << "the peers are listed all the same";
}

TEST(ListerWithoutBus, NoSystemBusHoldsNoProfiles)
{
    QTemporaryDir peers;
    // No socket exists at that path inside the fresh temporary folder, so connecting fails at
    // once.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + peers.filePath(QStringLiteral("no-bus")), QStringLiteral("korrin-test-no-bus"));
    ASSERT_FALSE(none.isConnected());
    // The failed connection is handed to the lister in place of the system bus.
    SystemConnectionLister lister(peers.path(), none);
    std::optional<ConnectionListing> got;
    QObject context;
    lister.list(&context, [&](const ConnectionListing& l) { got = l; });
    EXPECT_FALSE(got.has_value()) << "answered from inside the call";
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, 2000));
    // A bus that cannot be reached counts as known, with no profiles, and the problem text says
    // why.
    EXPECT_TRUE(got->nmKnown);
    EXPECT_EQ(got->nmProblem, QStringLiteral("the system bus cannot be reached"));
    // Frees the connection name so it can be used again.
    QDBusConnection::disconnectFromBus(QStringLiteral("korrin-test-no-bus"));
}

// An answer for a context that has gone is dropped, not handed to it.
TEST_F(ListerOnBus, NoAnswerAfterTheAskerHasGone)
{
    ASSERT_TRUE(mock.start());
    addConnection("Travel SIM", "gsm");
    SystemConnectionLister lister(peers.path());
    bool answered = false;
    {
        QObject context;
        lister.list(&context, [&](const ConnectionListing&) { answered = true; });
    }
    // Long enough for the mock to answer both calls.
    waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(answered);
}
