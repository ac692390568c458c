// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "log/frmlogging.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "platform/twips.h"
#include "platform/widgets.h"
#include "platform/wmhints.h"

namespace korrin {

namespace {

// The raised dialog frame drawn around the client area, in pixels.
constexpr int kBorder = 2;

} // namespace

frmLogging::frmLogging(ConnectionLog& log, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogging"));
    build();
    fill(log.readlog());
    // The connection ends against this window, so the open table follows the
    // log; the connection goes with this window.
    connect(&log, &ConnectionLog::written, this, &frmLogging::fill);
}

void frmLogging::build()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Connection Log"));
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    rowPicture_ = QIcon(QPixmap(QStringLiteral(":/korrin/row.png")).scaled(16, 16));
    setFixedSize(px(5190) + 2 * kBorder, px(4125) + 2 * kBorder);

    // Without a title bar the window manager draws no frame either.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    frame->setGeometry(rect());
    auto* client = new QWidget(frame);
    client->setGeometry(kBorder, kBorder, px(5190), px(4125));

    Image1 = named(new QLabel(client), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/korrin/log.png")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image1->setGeometry(rectTw(120, 120, 480, 480));

    Label3 = named(new QLabel(QStringLiteral("Connection Log"), client), "Label3");
    QFont heading(QStringLiteral("Arial"));
    heading.setPointSizeF(11.25);
    heading.setBold(true);
    Label3->setFont(heading);
    Label3->setGeometry(rectTw(720, 240, 1935, 255));
    // A substitute font may run wider than the one the size was made for.
    if (Label3->sizeHint().width() > Label3->width())
        Label3->resize(Label3->sizeHint().width(), Label3->height());

    lstLogView = named(new QTreeWidget(client), "lstLogView");
    lstLogView->setGeometry(rectTw(120, 600, 4935, 2895));
    lstLogView->setColumnCount(3);
    lstLogView->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Units")});
    lstLogView->header()->setStretchLastSection(false);
    lstLogView->header()->setSectionsMovable(false);
    lstLogView->setColumnWidth(0, px(1440));
    lstLogView->setColumnWidth(1, px(1440));
    lstLogView->setColumnWidth(2, px(1100));
    lstLogView->setRootIsDecorated(false);
    lstLogView->setItemsExpandable(false);
    lstLogView->setUniformRowHeights(true);
    lstLogView->setSortingEnabled(false);
    lstLogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstLogView->setIconSize(QSize(16, 16));

    Command1 = named(new QPushButton(QStringLiteral("Close"), client), "Command1");
    Command1->setGeometry(rectTw(3720, 3600, 1335, 375));
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);

    // The full history, from a button in the free corner left of Close and
    // from a context menu; nothing on the window moves for either.
    cmdHistory = named(new QPushButton(QStringLiteral("History..."), client), "cmdHistory");
    cmdHistory->setGeometry(rectTw(120, 3600, 1335, 375));
    cmdHistory->setToolTip(QStringLiteral("Shows every connection, by month"));
    cmdHistory->setEnabled(false);
    // Left to right; Enter still closes the window unless History... has the focus.
    setTabOrder(cmdHistory, Command1);
    Command1->setDefault(true);

    contextMenu_ = new QMenu(this);
    mnuHistory = contextMenu_->addAction(QStringLiteral("History..."));
    mnuHistory->setObjectName(QStringLiteral("mnuHistory"));
    mnuHistory->setEnabled(false);
    auto openHistory = [this] {
        if (openHistory_)
            openHistory_(this);
    };
    connect(mnuHistory, &QAction::triggered, this, openHistory);
    connect(cmdHistory, &QPushButton::clicked, this, openHistory);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { contextMenu_->popup(mapToGlobal(at)); });
    lstLogView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstLogView, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { contextMenu_->popup(lstLogView->viewport()->mapToGlobal(at)); });

    // Centred on the screen, not on the window that opened it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void frmLogging::fill(const QList<LogRecord>& records)
{
    lstLogView->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(records.size());
    for (const LogRecord& r : records) {
        auto* item = new QTreeWidgetItem(QStringList{r.date, r.time, r.units});
        item->setIcon(0, rowPicture_);
        rows.append(item);
    }
    lstLogView->addTopLevelItems(rows);
}

void frmLogging::setHistoryOpener(std::function<void(QWidget*)> opener)
{
    openHistory_ = std::move(opener);
    mnuHistory->setEnabled(bool(openHistory_));
    cmdHistory->setEnabled(bool(openHistory_));
}

void frmLogging::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    setSkipTaskbar(this);
}

void showLogViewer(ConnectionLog& log, QWidget* owner, std::function<void(QWidget*)> openHistory)
{
    auto* w = new frmLogging(log, owner);
    w->setHistoryOpener(std::move(openHistory));
    showModal(w, Qt::ApplicationModal);
}

} // namespace korrin
