// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/connectionchooser.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPointer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/twips.h"
#include "platform/uihost.h"
#include "platform/widgets.h"

namespace korrin {

namespace {

QString introText(ConnectionChooser::Purpose purpose, const QString& entry)
{
    if (purpose == ConnectionChooser::Purpose::Fill)
        return QStringLiteral("Choose the connection to dial:");
    if (entry.isEmpty())
        return QStringLiteral("No entry name is set, so nothing was dialled. Choose the connection to dial:");
    return QStringLiteral("The entry name \"%1\" is neither a pppd peer nor a NetworkManager connection, so nothing "
                          "was dialled. Choose the connection to dial:")
        .arg(entry);
}

// The window's frame centred on its owner's, kept on the screen.
void centreOnOwner(QWidget* window, const QWidget* owner, const UiHost& ui)
{
    const QSize frame = window->frameGeometry().size();
    const QRect o = owner->frameGeometry();
    // The frame's top-left is placed so both centres meet; for example, an owner at (100,100)
    // sized 600x400 and a 200x100 frame give (100+200, 100+150) = (300,250).
    QPoint at = o.topLeft() + QPoint((o.width() - frame.width()) / 2, (o.height() - frame.height()) / 2);
    const QPoint origin(pxAt(ui.screenOriginTwips().x()), pxAt(ui.screenOriginTwips().y()));
    const QSize screen(px(ui.screenTwips().width()), px(ui.screenTwips().height()));
    // The upper bound is raised to at least the origin, so a frame wider than the screen is pinned
    // to the left edge instead of handing std::clamp a high bound below its low one; for example,
    // a screen 800 wide from 0 and a frame 1000 wide give a high bound of max(0, -200) = 0, so x
    // becomes 0.
    at.setX(std::clamp(at.x(), origin.x(), std::max(origin.x(), origin.x() + screen.width() - frame.width())));
    // The same rule applies to the height: a frame taller than the screen is pinned to its top.
    at.setY(std::clamp(at.y(), origin.y(), std::max(origin.y(), origin.y() + screen.height() - frame.height())));
    window->move(at);
}


} // namespace

ConnectionChooser::ConnectionChooser(Purpose purpose, const QString& entry, QWidget* parent)
    : QDialog(parent), purpose_(purpose), entry_(entry)
{
    setObjectName(QStringLiteral("frmChooseConnection"));
    setWindowTitle(QStringLiteral("Choose a connection"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));

    lblIntro = named(new QLabel(introText(purpose, entry)), "lblIntro");
    lblIntro->setWordWrap(true);
    // The name is shown as typed, never as markup.
    lblIntro->setTextFormat(Qt::PlainText);

    lstConnections = named(new QTreeWidget, "lstConnections");
    lstConnections->setColumnCount(2);
    lstConnections->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind")});
    lstConnections->setRootIsDecorated(false);
    lstConnections->setUniformRowHeights(true);
    lstConnections->setAllColumnsShowFocus(true);
    lstConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    // The kinds as wide as they need, the names the rest; a long name shows
    // whole in its tooltip.
    lstConnections->header()->setStretchLastSection(false);
    lstConnections->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lstConnections->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    lstConnections->header()->setSectionsMovable(false);

    lblNote = named(new QLabel(QStringLiteral("Looking for connections...")), "lblNote");
    lblNote->setWordWrap(true);
    lblNote->setTextFormat(Qt::PlainText);

    // The Connect purpose names the button for what picking does; Fill only fills the field, so it
    // gets "OK".
    cmdOK = named(new QPushButton(purpose == Purpose::Connect ? QStringLiteral("Connect") : QStringLiteral("OK")), "cmdOK");
    cmdOptions = named(new QPushButton(QStringLiteral("Options...")), "cmdOptions");
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel")), "cmdCancel");
    cmdOptions->setVisible(purpose == Purpose::Connect);
    // OK stays disabled until currentItemChanged reports a current item, which setRows sets once
    // rows arrive.
    cmdOK->setEnabled(false);
    // No button takes the default role on focus by itself; which button Enter presses is left to
    // defaultFollowsFocus and keyPressEvent.
    for (QPushButton* b : {cmdOK, cmdOptions, cmdCancel})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdOptions);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblIntro);
    // Stretch factor 1 gives the list all the height the window has to spare.
    layout->addWidget(lstConnections, 1);
    layout->addWidget(lblNote);
    layout->addLayout(buttons);
    resize(420, 280);

    setTabOrder(lstConnections, cmdOK);
    setTabOrder(cmdOK, cmdOptions);
    setTabOrder(cmdOptions, cmdCancel);
    lstConnections->setFocus(Qt::OtherFocusReason);
    defaultFollowsFocus(this, cmdOK);

    connect(cmdOK, &QPushButton::clicked, this, &ConnectionChooser::pick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog is rejected before the signal goes out, so whoever opens the options finds the
    // chooser already closing.
    connect(cmdOptions, &QPushButton::clicked, this, [this] {
        reject();
        emit optionsAsked();
    });
    // Enter reaches keyPressEvent as well: only the mouse picks here.
    connect(lstConnections, &QTreeWidget::itemDoubleClicked, this, &ConnectionChooser::pick);
    // The item is null when the list is cleared or empty, which disables OK again.
    connect(lstConnections, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { cmdOK->setEnabled(item != nullptr); });
}

ConnectionChooser::~ConnectionChooser()
{
    // Pairs with the defaultFollowsFocus call in the constructor.
    stopDefaultFollowingFocus(this);
}

void ConnectionChooser::setRows(const QList<ConnectionRow>& rows, const QStringList& notes)
{
    // The rows are kept so that pick can map the current item back to its row by index.
    rows_ = rows;
    // Marks that the rows have arrived, even when the list is empty.
    listed_ = true;
    lstConnections->clear();
    QTreeWidgetItem* current = nullptr;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* item = new QTreeWidgetItem(lstConnections, {rows[i].name, rows[i].kind});
        // The row's index rides in the item; pick reads it back instead of matching by name, so
        // rows with the same name stay apart.
        item->setData(0, Qt::UserRole, int(i));
        item->setToolTip(0, rows[i].name);
        // Only the first row whose name matches the entry exactly becomes current; later rows with
        // the same name are passed over.
        if (!current && rows[i].name == entry_)
            current = item;
    }
    // With no match, the first row is chosen; an empty list gives null, leaving OK disabled.
    if (!current)
        current = lstConnections->topLevelItem(0);
    lstConnections->setCurrentItem(current);

    QStringList text = notes;
    // The sentence saying nothing was found goes before the notes on what could not be looked at.
    if (rows.isEmpty()) {
        text.prepend(purpose_ == Purpose::Connect
                         ? QStringLiteral("No dial-up, mobile broadband, PPPoE or VPN connection was found. Set one up "
                                          "as a pppd peer in /etc/ppp/peers or in NetworkManager, or enter a phone "
                                          "number in Options.")
                         : QStringLiteral("No dial-up, mobile broadband, PPPoE or VPN connection was found. Set one up "
                                          "as a pppd peer in /etc/ppp/peers or in NetworkManager, or choose Phone "
                                          "Number."));
        // With nothing to pick, Enter goes on to the options.
        (purpose_ == Purpose::Connect ? cmdOptions : cmdCancel)->setFocus(Qt::OtherFocusReason);
    }
    // One line for each note; the label is hidden when there is nothing to say.
    lblNote->setText(text.join(u'\n'));
    lblNote->setVisible(!text.isEmpty());
}

void ConnectionChooser::pick()
{
    const QTreeWidgetItem* item = lstConnections->currentItem();
    // One pick, however many ways it was asked for.
    if (!item || picked_)
        return;
    picked_ = true;
    // QList::value returns an empty ConnectionRow for an index out of range rather than failing.
    chosen_ = rows_.value(item->data(0, Qt::UserRole).toInt());
    accept();
}

void ConnectionChooser::keyPressEvent(QKeyEvent* e)
{
    // With no rows in Connect, Enter goes to Options, matching the focus setRows gives it; rows_
    // is also empty before setRows has been called.
    QPushButton* enter = rows_.isEmpty() && purpose_ == Purpose::Connect ? cmdOptions : cmdOK;
    if (!pressForKey(this, e, enter, cmdCancel))
        QDialog::keyPressEvent(e);
}

void showChooser(ConnectionChooser* chooser, const UiHost& ui)
{
    // The owner is the top-level window of the parent, not the parent widget itself.
    const QWidget* owner = chooser->parentWidget() ? chooser->parentWidget()->window() : nullptr;
    // A hidden owner (connecting from the strip while the main window is
    // hidden) leaves it to the screen.
    if (!owner || !owner->isVisible()) {
        centreWithFrame(chooser, ui);
    } else {
        centreOnOwner(chooser, owner, ui);
        // Centring runs again once the window has its frame, since the frame size can change then;
        // the QPointer skips that step if the owner is gone by then.
        whenFramed(chooser, [chooser, owner = QPointer<const QWidget>(owner), &ui] {
            if (owner)
                centreOnOwner(chooser, owner, ui);
        });
    }
    showModal(chooser, Qt::ApplicationModal);
}

} // namespace korrin
