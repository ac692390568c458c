// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/frmstatus.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "platform/twips.h"
#include "platform/uihost.h"
#include "platform/widgets.h"
#include "platform/wmhints.h"
#include "status/frmmenus.h"
#include "status/glyphs.h"
#include "status/mainops.h"
#include "status/topmost.h"

namespace korrin {

namespace {

// Builds a named label that shows a fixed pixmap at the given rectangle with a tooltip. The
// strip's clickable pictures are such labels, and their clicks are made from raw mouse events in
// eventFilter.
QLabel* picture(QWidget* parent, const char* name, const QPixmap& pix, QRect at, const QString& tip)
{
    auto* l = named(new QLabel(parent), name);
    l->setPixmap(pix);
    l->setGeometry(at);
    l->setToolTip(tip);
    return l;
}

// The icon size is the pixmap's own size, so a 12 x 10 glyph is drawn unscaled rather than fitted
// to the button.
QPushButton* pictureButton(QWidget* parent, const char* name, const QPixmap& pix, QRect at)
{
    auto* b = named(new QPushButton(parent), name);
    b->setIcon(QIcon(pix));
    b->setIconSize(pix.size());
    b->setGeometry(at);
    return b;
}

} // namespace

// The flags make a frameless tool window that stays on top and takes no focus. TopmostKeeper
// handles the cases where the stay-on-top hint loses to another window.
frmStatus::frmStatus(Platform& platform, MainWindowOps& main, frmMenus& menus, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowDoesNotAcceptFocus),
      p_(platform), main_(main), menus_(menus)
{
    setObjectName(QStringLiteral("frmStatus"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Tooltips show for the active window only, and the strip never is one:
    // its time label's tip, with the state of the line, shows on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    const QPixmap minimise = glyph(Glyph::Minimise);
    const QPixmap square = glyph(Glyph::Square);
    // Out of sight below the strip; Command1 takes the focus so that keys
    // reach nothing that acts.
    Command4 = pictureButton(this, "Command4", minimise, rectTw(1125, 1290, 240, 240));
    Command2 = pictureButton(this, "Command2", square, rectTw(375, 1125, 240, 240));
    // Command1 also lies below the 300-twip cut, like the other two buttons, so the focus holder
    // is never seen.
    Command1 = pictureButton(this, "Command1", minimise, rectTw(1035, 810, 240, 240));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The keeper makes Timer1 single-shot and runs its checks from it; nothing starts it until
    // showEvent starts the keeper.
    keeper_ = new TopmostKeeper(this, Timer1);

    Label1 = new QLabel(QStringLiteral("00:00:00"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(rectTw(495, 45, 735, 195));
    // The base tip is kept apart so that setTipLine can rebuild the whole tooltip from it each
    // time.
    timeTip_ = QStringLiteral("Time remaining before disconnection");
    Label1->setToolTip(timeTip_);

    Image3 = picture(this, "Image3", glyph(Glyph::Restore), rectTw(1530, 90, 180, 150),
                     QStringLiteral("Show the main window"));
    Image2 = picture(this, "Image2", minimise, rectTw(1290, 90, 180, 150),
                     QStringLiteral("Hide the main window"));
    Image1 = picture(this, "Image1", QPixmap(QStringLiteral(":/korrin/icon16.png")), rectTw(90, 45, 240, 240),
                     QStringLiteral("Veltamo"));
    // The labels emit no click signals, so their mouse events are routed here and turned into
    // clicks in eventFilter.
    for (QLabel* l : {Image1, Image2, Image3})
        l->installEventFilter(this);

    tmrMenu = new QTimer(this);
    tmrMenu->setObjectName(QStringLiteral("tmrMenu"));
    // It is single-shot: one click opens one menu, and Image1_DblClick stops it before it fires.
    tmrMenu->setSingleShot(true);
    connect(tmrMenu, &QTimer::timeout, this, &frmStatus::Image1_Click);

    place();
}

void frmStatus::setTipLine(TipLine which, const QString& line)
{
    (which == TipLine::Link ? linkLine_ : dataLine_) = line;
    // For example, setTipLine(TipLine::Link, "Connected") with an empty data line gives the base
    // tip, a newline, then "Connected". Passing an empty string drops that line again.
    QString tip = timeTip_;
    for (const QString* l : {&linkLine_, &dataLine_})
        if (!l->isEmpty())
            tip += u'\n' + *l;
    Label1->setToolTip(tip);
}

void frmStatus::place()
{
    const int screenWidth = p_.ui.screenTwips().width();
    // On the primary screen, which need not begin at the desktop's origin.
    const QPoint origin = p_.ui.screenOriginTwips();
    setFixedSize(px(kWidthTw), px(kHeightTw));
    // With the origin at 0,0 and a screen 19200 twips wide, x is 19200 - (1815 + 1000) = 16385
    // twips. y is -30, so the top 30 twips lie above the screen.
    move(pxAt(origin.x() + screenWidth - (kWidthTw + kRightGapTw)), pxAt(origin.y() + kTopTw));
}

void frmStatus::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    presetSkipTaskbar(this);
    // This comes after the base showEvent because the keeper needs the shown window's id. Later
    // shows return at once inside start().
    keeper_->start();
}

void frmStatus::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The window can still become active, for instance by a click; the focus is then parked on the
    // hidden Command1.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Command1->setFocus(Qt::ActiveWindowFocusReason);
}

void frmStatus::paintEvent(QPaintEvent*)
{
    // A raised edge; the top has none, it lies above the screen.
    const QColor grey(0x80, 0x80, 0x80);
    const QColor text = palette().color(QPalette::WindowText);
    // The coordinates are in twips, converted with px. The lines are drawn in this order, each one
    // pixel wide.
    const struct {
        int x1, y1, x2, y2;
        QColor colour;
    } lines[] = {
        {1780, 270, 10, 270, grey},   // Line5
        {1800, 290, 0, 290, text},    // Line4
        {10, 315, 10, 0, Qt::white},  // Line3
        {1785, 300, 1785, 0, grey},   // Line2
        {1800, 300, 1800, 0, text},   // Line1
    };
    QPainter p(this);
    for (const auto& l : lines) {
        p.setPen(QPen(l.colour, 1));
        p.drawLine(px(l.x1), px(l.y1), px(l.x2), px(l.y2));
    }
}

bool frmStatus::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != Image1 && watched != Image2 && watched != Image3)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton)
            pressed_ = watched;
        // A press with any button is swallowed, but only a left press is remembered for the click
        // test.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton)
            return true;
        // A click needs the press and the release on the same picture, with the release inside it.
        // Dragging off before letting go cancels the click.
        const bool click = pressed_ == watched
            && static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint());
        pressed_ = nullptr;
        if (!click)
            return true;
        if (watched == Image1) {
            // The release position is kept because the menu opens later, when tmrMenu fires, and
            // it must open where the click was.
            menuAt_ = m->globalPosition().toPoint();
            tmrMenu->start(QApplication::doubleClickInterval());
        } else if (watched == Image2) {
            Image2_Click();
        } else {
            Image3_Click();
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        // The second press of a double click: the release that follows is
        // not a click of its own.
        pressed_ = nullptr;
        // On Image2 or Image3, a double click adds nothing: the first click already acted on its
        // release.
        if (m->button() == Qt::LeftButton && watched == Image1)
            Image1_DblClick();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, e);
    }
}

void frmStatus::Image1_Click()
{
    // The chosen action, or nullptr when the menu is dismissed, goes to run. Cancel matches no
    // branch there, so it also does nothing.
    QAction* chosen = p_.ui.popup(menus_.mnuPopup, menuAt_, true, menus_.mnuMax);
    menus_.run(chosen);
}

void frmStatus::Image1_DblClick()
{
    // This stops the menu of the double click's first click from opening after the main window
    // comes up.
    tmrMenu->stop();
    main_.showMain(true);
}

void frmStatus::Image2_Click()
{
    main_.hideMain();
}

void frmStatus::Image3_Click()
{
    main_.showMain(false);
}

} // namespace korrin
