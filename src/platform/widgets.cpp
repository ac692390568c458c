// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets.h"

#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/twips.h"
#include "platform/uihost.h"

namespace korrin {

QLabel* captionAt(QWidget* parent, const QString& text, int leftTw, int topTw)
{
    // The label is a child of parent, and adjustSize makes it exactly as wide as its text before
    // it is placed.
    auto* l = new QLabel(text, parent);
    l->adjustSize();
    // px rounds to the nearest pixel: 1080 twips gives (1080 + 7) / 15 = 72.
    l->move(px(leftTw), px(topTw) + 2);
    return l;
}

QPoint centredFramePos(const UiHost& ui, QSize frame)
{
    const QSize scr = ui.screenTwips();
    const QPoint origin = ui.screenOriginTwips();
    // Half the spare twips, rounded to pixels: a 1024-pixel screen is 15360 twips and a 400-pixel
    // frame 6000, so the frame stands (4680 + 7) / 15 = 312 pixels in from the origin.
    return QPoint(pxAt(origin.x()) + px((scr.width() - twips(frame.width())) / 2),
                  pxAt(origin.y()) + px((scr.height() - twips(frame.height())) / 2));
}

void centreOnScreen(QWidget* window, const UiHost& ui)
{
    // Until the window manager has framed the window, its frame geometry is only the widget's own
    // size.
    window->move(centredFramePos(ui, window->frameGeometry().size()));
}

namespace {

// Runs its work once, the first time the window has a frame, then goes.
class WhenFramed : public QObject {
public:
    WhenFramed(QWidget* window, std::function<void()> work) : QObject(window), window_(window), work_(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const auto type = e->type();
        // A frame larger than the client area shows that the manager has framed the window; move,
        // resize and show are each checked, as the frame may arrive with any of them.
        if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)
            && window_->isVisible() && window_->frameGeometry().size() != window_->size()) {
            // The filter comes off before the work runs, so work that moves the window cannot run
            // it twice; deleteLater, as this object is still inside its own filter call.
            window_->removeEventFilter(this);
            work_();
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> work_;
};

} // namespace

void whenFramed(QWidget* window, std::function<void()> work)
{
    // The helper is a child of the window, so it goes with the window if no frame ever arrives.
    new WhenFramed(window, std::move(work));
}

void centreWithFrame(QWidget* window, const UiHost& ui)
{
    centreOnScreen(window, ui);
    // ui is held by reference, so it must outlive the window until the frame comes.
    whenFramed(window, [window, &ui] { centreOnScreen(window, ui); });
}

void showModal(QWidget* window, Qt::WindowModality modality)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(modality);
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

void press(QWidget* window, QPushButton* b)
{
    if (b && b->isVisibleTo(window) && b->isEnabled())
        b->click();
}

} // namespace

bool pressForKey(QWidget* window, const QKeyEvent* e, QPushButton* enterButton, QPushButton* escapeButton)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A command button with the focus takes Enter itself; the default
        // button only when the focus is elsewhere.
        auto* focused = qobject_cast<QPushButton*>(window->focusWidget());
        press(window, focused && focused->window() == window ? focused : enterButton);
        // The key is used up even when no button was pressed.
        return true;
    }
    case Qt::Key_Escape:
        press(window, escapeButton);
        return true;
    default:
        return false;
    }
}

void defaultFollowsFocus(QWidget* window, QPushButton* defaultButton)
{
    // A default button deleted meanwhile reads as null, and then no button is drawn as the
    // default.
    auto follow = [window, fallback = QPointer<QPushButton>(defaultButton)] {
        auto* focused = qobject_cast<QPushButton*>(window->focusWidget());
        QPushButton* takesEnter = focused && focused->window() == window ? focused : fallback.data();
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->window() == window)
                b->setDefault(b == takesEnter);
    };
    QObject::connect(qApp, &QApplication::focusChanged, window, follow);
    // Runs once now, so the drawing is right before the focus first moves.
    follow();
}

void stopDefaultFollowingFocus(QWidget* window)
{
    QObject::disconnect(qApp, &QApplication::focusChanged, window, nullptr);
}

} // namespace korrin
