// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The window that lists the connections there are, and the options window's
// "Choose..." beside the entry name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "log/connlog.h"
#include "settings/connectionchooser.h"
#include "settings/frmoptions.h"
#include "fakes/fakeuihost.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::TestPlatform;
using korrin::test::processEvents;

namespace {

// The store group that holds the connection settings checked below: phon, entrynam and dialer.
const QString C = QStringLiteral("Connection");

// Each row gives the name, the kind shown in the list and the dialer. OK in the options stores the
// dialer beside the name when that row is picked.
const QList<ConnectionRow> kRows{
    {QStringLiteral("isp"), QStringLiteral("pppd peer"), QStringLiteral("pppd")},
    {QStringLiteral("Office"), QStringLiteral("VPN (openvpn)"), QStringLiteral("networkmanager")},
    {QStringLiteral("Travel SIM"), QStringLiteral("Mobile broadband (GSM)"), QStringLiteral("networkmanager")},
};

// Lists each row as "name|kind" from the tree's two columns, in display order.
QStringList shown(const ConnectionChooser& c)
{
    QStringList out;
    for (int i = 0; i < c.lstConnections->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = c.lstConnections->topLevelItem(i);
        out << it->text(0) + u'|' + it->text(1);
    }
    return out;
}

// A chooser shown and active, as the user meets it.
std::unique_ptr<ConnectionChooser> shownChooser(ConnectionChooser::Purpose purpose, const QString& entry)
{
    // The chooser is shown and made the active window, so key clicks and focus moves act as they
    // would for a user.
    auto c = std::make_unique<ConnectionChooser>(purpose, entry);
    c->show();
    QApplication::setActiveWindow(c.get());
    return c;
}

} // namespace

TEST(ConnectionChooser, ListsTheRowsWithTheEntryNameChosenAndSaysWhatWasNotLookedAt)
{
    auto c = shownChooser(ConnectionChooser::Purpose::Connect, QStringLiteral("MyConnection"));
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Choose a connection"));
    EXPECT_EQ(c->lblIntro->text(),
              QStringLiteral("The entry name \"MyConnection\" is neither a pppd peer nor a NetworkManager connection, "
                             "so nothing was dialled. Choose the connection to dial:"));
    // Before setRows, the note says the list is still being looked for, and OK stays disabled
    // because there is no row.
    EXPECT_EQ(c->lblNote->text(), QStringLiteral("Looking for connections..."));
    EXPECT_FALSE(c->cmdOK->isEnabled()) << "nothing to pick yet";
    EXPECT_EQ(c->cmdOK->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(c->cmdOptions->isVisibleTo(c.get()));

    // setRows fills the list, and its notes replace the "Looking for connections..." text.
    c->setRows(kRows, {QStringLiteral("NetworkManager's connections are not listed: NetworkManager is not running.")});
    EXPECT_EQ(shown(*c), (QStringList{QStringLiteral("isp|pppd peer"), QStringLiteral("Office|VPN (openvpn)"),
                                      QStringLiteral("Travel SIM|Mobile broadband (GSM)")}));
    // Under Connect, no row is named "MyConnection", so the first row is made current.
    EXPECT_EQ(c->lstConnections->currentItem()->text(0), QStringLiteral("isp")) << "the first, when none has the name";
    EXPECT_TRUE(c->cmdOK->isEnabled());
    EXPECT_EQ(c->lblNote->text(), QStringLiteral("NetworkManager's connections are not listed: NetworkManager is not running."));

    // From the options, the name in the field is the one chosen.
    auto f = shownChooser(ConnectionChooser::Purpose::Fill, QStringLiteral("Travel SIM"));
    f->setRows(kRows, {});
    // Under Fill, the row whose name matches the given entry name is made current.
    EXPECT_EQ(f->lstConnections->currentItem()->text(0), QStringLiteral("Travel SIM"));
    EXPECT_EQ(f->lblIntro->text(), QStringLiteral("Choose the connection to dial:"));
    EXPECT_EQ(f->cmdOK->text(), QStringLiteral("OK"));
    EXPECT_FALSE(f->cmdOptions->isVisibleTo(f.get()));
    // Fill hides both the note and the Options button.
    EXPECT_FALSE(f->lblNote->isVisibleTo(f.get()));

    // A name is shown as it is typed, never as markup.
    auto m = std::make_unique<ConnectionChooser>(ConnectionChooser::Purpose::Connect, QStringLiteral("<b>x</b>"));
    // Plain text keeps "<b>x</b>" literal inside the quoted name, instead of rendering it as bold.
    EXPECT_EQ(m->lblIntro->textFormat(), Qt::PlainText);
    EXPECT_TRUE(m->lblIntro->text().contains(QStringLiteral("\"<b>x</b>\"")));
}

// Enter picks the row with the focus' row, Escape cancels; the mouse picks
// with a double click. Each pick is one, however it was asked for.
TEST(ConnectionChooser, EnterPicksEscapeCancelsAndOptionsAsksForTheOptions)
{
    const struct {
        const char* what;
        int row;                  // moved to with the arrow keys
        // The action that ends the dialog: a key, a click or a double click.
        std::function<void(ConnectionChooser&)> act;
        int result;               // QDialog's
        const char* picked;
        // Whether optionsAsked must be emitted exactly once.
        bool options;
    } cases[] = {
        {"Enter on the list", 0, [](ConnectionChooser& c) { QTest::keyClick(c.lstConnections, Qt::Key_Return); },
         QDialog::Accepted, "isp", false},
        {"Down, Enter", 2, [](ConnectionChooser& c) { QTest::keyClick(c.lstConnections, Qt::Key_Return); },
         QDialog::Accepted, "Travel SIM", false},
        {"keypad Enter", 1, [](ConnectionChooser& c) { QTest::keyClick(c.lstConnections, Qt::Key_Enter); },
         QDialog::Accepted, "Office", false},
        {"Connect", 1, [](ConnectionChooser& c) { c.cmdOK->click(); }, QDialog::Accepted, "Office", false},
        {"double click", 2,
         [](ConnectionChooser& c) {
             // A double click is a click, then the second press.
             const QRect r = c.lstConnections->visualItemRect(c.lstConnections->currentItem());
             QTest::mouseClick(c.lstConnections->viewport(), Qt::LeftButton, {}, r.center());
             QTest::mouseDClick(c.lstConnections->viewport(), Qt::LeftButton, {}, r.center());
         },
         QDialog::Accepted, "Travel SIM", false},
        {"Escape", 1, [](ConnectionChooser& c) { QTest::keyClick(c.lstConnections, Qt::Key_Escape); },
         QDialog::Rejected, "", false},
        {"Cancel", 1, [](ConnectionChooser& c) { c.cmdCancel->click(); }, QDialog::Rejected, "", false},
        {"Enter on Cancel", 1,
         [](ConnectionChooser& c) {
             c.cmdCancel->setFocus(Qt::TabFocusReason);
             QTest::keyClick(c.cmdCancel, Qt::Key_Return);
         },
         QDialog::Rejected, "", false},
        {"Options...", 1, [](ConnectionChooser& c) { c.cmdOptions->click(); }, QDialog::Rejected, "", true},
        {"Enter on Options...", 0,
         [](ConnectionChooser& c) {
             c.cmdOptions->setFocus(Qt::TabFocusReason);
             QTest::keyClick(c.cmdOptions, Qt::Key_Return);
         },
         QDialog::Rejected, "", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a new chooser, so a closed dialog from an earlier case cannot affect the
        // next one.
        auto c = shownChooser(ConnectionChooser::Purpose::Connect, QStringLiteral("MyConnection"));
        c->setRows(kRows, {});
        // The list takes focus before the Down keys, so k.row presses move the current row; two
        // presses reach "Travel SIM".
        c->lstConnections->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < k.row; ++i)
            QTest::keyClick(c->lstConnections, Qt::Key_Down);
        // The spies are made after setup, so they count only the signals that the action sends.
        QSignalSpy accepted(c.get(), &QDialog::accepted);
        QSignalSpy options(c.get(), &ConnectionChooser::optionsAsked);
        k.act(*c);
        // Lets the close and any queued signals finish before the window's state is checked.
        processEvents();
        EXPECT_FALSE(c->isVisible());
        EXPECT_EQ(c->result(), k.result);
        // The double-click case sends a click and then a double click, so this shows that the
        // second press does not accept the dialog again.
        EXPECT_LE(accepted.count(), 1) << "picked more than once";
        if (k.result == QDialog::Accepted) {
            EXPECT_EQ(c->chosen().name, QString::fromUtf8(k.picked));
        }
        EXPECT_EQ(options.count(), k.options ? 1 : 0);
    }
}

TEST(ConnectionChooser, TabGoesFromTheListToTheButtonsInTheirOrder)
{
    // Fill has no visible Options button, so its Tab order wraps from Cancel back to the list
    // after three stops.
    for (auto purpose : {ConnectionChooser::Purpose::Connect, ConnectionChooser::Purpose::Fill}) {
        auto c = shownChooser(purpose, QString());
        c->setRows(kRows, {});
        c->lstConnections->setFocus(Qt::OtherFocusReason);
        QStringList order;
        // Four Tab presses record four focus stops, which is enough to see the wrap under Fill.
        for (int i = 0; i < 4; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        if (purpose == ConnectionChooser::Purpose::Connect)
            EXPECT_EQ(order, (QStringList{QStringLiteral("lstConnections"), QStringLiteral("cmdOK"),
                                          QStringLiteral("cmdOptions"), QStringLiteral("cmdCancel")}));
        else
            EXPECT_EQ(order, (QStringList{QStringLiteral("lstConnections"), QStringLiteral("cmdOK"),
                                          QStringLiteral("cmdCancel"), QStringLiteral("lstConnections")}));
    }
}

// Nothing to pick: the window says so plainly; from Connect, Enter goes on
// to the options.
TEST(ConnectionChooser, NoneFoundSaysSoAndOffersTheOptions)
{
    auto c = shownChooser(ConnectionChooser::Purpose::Connect, QStringLiteral("MyConnection"));
    // With no rows, the note is the fixed "nothing found" text, then a newline, then each given
    // note.
    c->setRows({}, {QStringLiteral("The pppd peers in /etc/ppp/peers cannot be read.")});
    EXPECT_EQ(c->lstConnections->topLevelItemCount(), 0);
    EXPECT_FALSE(c->cmdOK->isEnabled());
    EXPECT_EQ(c->lblNote->text(),
              QStringLiteral("No dial-up, mobile broadband, PPPoE or VPN connection was found. Set one up as a pppd "
                             "peer in /etc/ppp/peers or in NetworkManager, or enter a phone number in Options.\n"
                             "The pppd peers in /etc/ppp/peers cannot be read."));
    QSignalSpy options(c.get(), &ConnectionChooser::optionsAsked);
    QSignalSpy accepted(c.get(), &QDialog::accepted);
    c->lstConnections->setFocus(Qt::OtherFocusReason);
    // Under Connect, Enter on an empty list asks for the options and closes the window without
    // accepting it.
    QTest::keyClick(c->lstConnections, Qt::Key_Return);
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_FALSE(c->isVisible());

    auto f = shownChooser(ConnectionChooser::Purpose::Fill, QStringLiteral("x"));
    f->setRows({}, {});
    QSignalSpy filled(f.get(), &QDialog::accepted);
    QTest::keyClick(f->lstConnections, Qt::Key_Return);
    // Under Fill, Enter on the list and then on whatever holds focus (or on the dialog if nothing
    // does) must still accept nothing.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.get(), Qt::Key_Return);
    EXPECT_EQ(filled.count(), 0) << "nothing is picked from an empty list";
}

namespace {

// OptionsHolder's hook for listing connections does not answer straight away. It queues the asking
// context and the callback, and answer() later hands over rows and notes, in the way a later turn
// of the event loop would.
struct ChooseInOptions : ::testing::Test {
    TestPlatform t;
    ConnectionLog log{t.store};
    QList<ConnectionRow> rows = kRows;
    QStringList notes;
    QList<QPointer<QObject>> asked;   // a context per question, answered by answer()
    // The callbacks waiting for an answer, kept at the same index as their context in asked.
    QList<OptionsHooks::ConnectionsListed> waiting;
    OptionsHolder holder{t.platform, log,
                         OptionsHooks{[] { return 1; }, [](const QString&) {}, {}, {},
                                      [this](QObject* context, OptionsHooks::ConnectionsListed listed) {
                                          asked << context;
                                          waiting << std::move(listed);
                                      }}};

    // Only callbacks whose context QPointer is still alive are called, so a chooser that has been
    // destroyed never receives rows. Both lists are then cleared.
    void answer()
    {
        for (int i = 0; i < waiting.size(); ++i)
            if (asked[i])
                waiting[i](rows, notes);
        waiting.clear();
        asked.clear();
    }
    ConnectionChooser* choose()
    {
        // holder.get() gives the options window, creating it if needed.
        frmOptions* o = holder.get();
        o->cmdChoose->click();
        // The chooser is found as a child of the options window. The throw fails the test clearly
        // instead of leaving a null pointer to be dereferenced.
        auto* c = o->findChild<ConnectionChooser*>();
        if (!c)
            throw std::runtime_error("no chooser");
        return c;
    }
};

} // namespace

// Above the right end of the entry name's field, in the strip the tab leaves
// free: no control of the tab moves or is covered.
TEST_F(ChooseInOptions, ButtonBesideTheEntryNameInFreeSpace)
{
    frmOptions* o = holder.get();
    QWidget* tab = o->tabs->widget(0);
    EXPECT_EQ(o->tabs->tabText(0), QStringLiteral("Connection"));
    EXPECT_EQ(o->cmdChoose->parentWidget(), tab);
    EXPECT_EQ(o->cmdChoose->text(), QStringLiteral("Choose..."));
    // Only direct children of the tab are compared, because nested widgets have coordinates
    // relative to their own parents.
    for (QWidget* w : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != o->cmdChoose) {
            EXPECT_FALSE(w->geometry().intersects(o->cmdChoose->geometry())) << w->objectName().toStdString();
        }
    }
    EXPECT_GE(o->cmdChoose->geometry().top(), 0);
    EXPECT_LT(o->cmdChoose->geometry().right(), tab->width());
    // The button's right edge lines up with the field's right edge, and its bottom stays above the
    // field's top.
    EXPECT_EQ(o->cmdChoose->geometry().right(), o->txtEntryNam->geometry().right());
    EXPECT_LT(o->cmdChoose->geometry().bottom(), o->txtEntryNam->geometry().top());
    // Neither default nor auto-default, so Enter in the options does not open the chooser.
    EXPECT_FALSE(o->cmdChoose->isDefault() || o->cmdChoose->autoDefault()) << "Enter presses no button here";
    // In the tab order just after the field it fills.
    EXPECT_EQ(o->txtEntryNam->nextInFocusChain(), o->cmdChoose);
}

TEST_F(ChooseInOptions, APickFillsTheEntryNameAndOkStoresItWithItsDialer)
{
    // The phone number and the entry name are set up front, so that the Phone Number choice starts
    // checked.
    t.put(C, QStringLiteral("phon"), QStringLiteral("0800 1"));
    t.put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
    frmOptions* o = holder.get();
    ASSERT_TRUE(o->rdiPhone->isChecked());
    ConnectionChooser* c = choose();
    EXPECT_TRUE(c->isVisible());
    EXPECT_TRUE(c->isModal());
    // The chooser is already visible and modal while its list is still unanswered.
    EXPECT_FALSE(c->listed()) << "the list comes from the event loop";
    answer();
    ASSERT_TRUE(c->listed());
    // Picks row 2, "Travel SIM", which belongs to the networkmanager dialer.
    c->lstConnections->setCurrentItem(c->lstConnections->topLevelItem(2));
    c->cmdOK->click();
    EXPECT_EQ(o->txtEntryNam->text(), QStringLiteral("Travel SIM"));
    // Picking switches the dial choice to the entry name, making the name field editable and the
    // phone field read-only.
    EXPECT_TRUE(o->rdiEntryNam->isChecked()) << "a picked connection is dialled by its name";
    EXPECT_FALSE(o->rdiPhone->isChecked());
    EXPECT_FALSE(o->txtEntryNam->isReadOnly());
    EXPECT_TRUE(o->txtPhone->isReadOnly());
    // The pick only fills the field; the store is unchanged until the options' OK is pressed.
    EXPECT_EQ(t.get(C, QStringLiteral("entrynam")), QStringLiteral("0")) << "nothing is stored before OK";
    o->cmdOK->click();
    EXPECT_EQ(t.get(C, QStringLiteral("entrynam")), QStringLiteral("Travel SIM"));
    // Once the entry name is stored, phon reads back as "0".
    EXPECT_EQ(t.get(C, QStringLiteral("phon")), QStringLiteral("0"));
    // The dialer stored is the third field of the picked row.
    EXPECT_EQ(t.get(C, QStringLiteral("dialer")), QStringLiteral("networkmanager"));
}

// The dialer setting goes with the name picked, and only with it.
TEST_F(ChooseInOptions, TheDialerIsStoredOnlyWithTheNamePicked)
{
    const struct {
        const char* what;
        int row;                                    // -1: the chooser is cancelled
        std::function<void(frmOptions&)> after;     // before OK
        const char* entrynam;
        const char* dialer;
    } cases[] = {
        {"a peer", 0, {}, "isp", "pppd"},
        {"a profile", 1, {}, "Office", "networkmanager"},
        {"a name typed over the pick", 1, [](frmOptions& o) { o.txtEntryNam->setText(QStringLiteral("other")); },
         "other", "<absent>"},
        {"a pick, then Phone Number", 1,
         [](frmOptions& o) {
             o.rdiPhone->click();
             o.txtPhone->setText(QStringLiteral("0800 1"));
         },
         "0", "<absent>"},
        {"a cancelled chooser", -1, {}, "MyConnection", "<absent>"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts with an empty store and a new options window. processEvents lets the
        // destroyed window finish going before holder.get builds the next one.
        t.store = MemoryStore();
        holder.destroy();
        processEvents();
        frmOptions* o = holder.get();
        ConnectionChooser* c = choose();
        answer();
        if (k.row >= 0) {
            c->lstConnections->setCurrentItem(c->lstConnections->topLevelItem(k.row));
            c->cmdOK->click();
        } else {
            c->cmdCancel->click();
        }
        // Runs any change made after the pick and before OK, such as typing over the name or
        // switching to Phone Number.
        if (k.after)
            k.after(*o);
        o->cmdOK->click();
        EXPECT_EQ(t.get(C, QStringLiteral("entrynam")), QString::fromUtf8(k.entrynam));
        EXPECT_EQ(t.get(C, QStringLiteral("dialer")), QString::fromUtf8(k.dialer));
        // Lets the options window closed by OK clean up before the next case begins.
        processEvents();
    }
}

// A disconnection destroys the options record while the chooser is open: the
// chooser goes with it, and a late answer finds nothing to fill.
TEST_F(ChooseInOptions, TheChooserGoesWithTheRecord)
{
    frmOptions* o = holder.get();
    QPointer<ConnectionChooser> c = choose();
    // Destroying the record while the chooser is open also destroys the chooser, so the QPointer
    // becomes null after the events are processed.
    holder.destroy();
    processEvents();
    EXPECT_TRUE(c.isNull());
    // The queued callback's context is now gone, so answer() skips it.
    answer();   // must not reach a chooser that has gone
    // Nothing reached the store, because neither a pick nor OK took place.
    EXPECT_EQ(t.store.keyCount(), 0);
    (void)o;
}

// Centred on the window it was opened from, never off the screen; on the
// screen while that window is hidden.
TEST(ConnectionChooser, CentredOnItsOwnerAndKeptOnTheScreen)
{
    FakeUiHost ui;   // a 1024 x 768 screen
    // Where the chooser's top left belongs, for its frame's size.
    using Place = std::function<QPoint(QSize)>;
    // The expected position depends on the frame size, which is known only once the chooser has
    // been shown.
    const struct {
        const char* what;
        QRect owner;      // empty: hidden
        Place expected;
    } cases[] = {
        {"owner in the middle", {300, 300, 417, 180},
         [](QSize f) { return QPoint(300 + (417 - f.width()) / 2, 300 + (180 - f.height()) / 2); }},
        {"owner at the top left", {0, 0, 417, 180}, [](QSize) { return QPoint(0, 0); }},
        {"owner at the bottom right", {700, 650, 417, 180},
         [](QSize f) { return QPoint(1024 - f.width(), 768 - f.height()); }},
        {"owner hidden", {}, [](QSize f) { return QPoint((1024 - f.width()) / 2, (768 - f.height()) / 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget owner;
        // An empty rectangle leaves the owner unshown, which is the "hidden" case.
        if (!c.owner.isEmpty()) {
            owner.setGeometry(c.owner);
            owner.show();
        }
        // Made with new as a child of the owner. The checks below show that it deletes itself on
        // close and blocks the whole application.
        auto* chooser = new ConnectionChooser(ConnectionChooser::Purpose::Connect, QString(), &owner);
        showChooser(chooser, ui);
        EXPECT_EQ(chooser->pos(), c.expected(chooser->frameGeometry().size()));
        EXPECT_TRUE(chooser->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(chooser->windowModality(), Qt::ApplicationModal);
        // Closing the chooser and then processing events lets its deferred delete run before the
        // owner leaves scope.
        chooser->close();
        processEvents();
    }
}
