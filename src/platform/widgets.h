// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <functional>
#include <QPoint>
#include <QSize>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace korrin {

class UiHost;

// Gives a widget or action the name the windows and their tests find it by.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A caption as wide as its text at a place in twips, two pixels low so that
// it stands level with the text of the box beside it.
QLabel* captionAt(QWidget* parent, const QString& text, int leftTw, int topTw);

// Where a window whose frame has this size stands centred on the screen the
// windows are placed on; worked out in twips, as the windows are laid out.
QPoint centredFramePos(const UiHost& ui, QSize frame);
// Moves the window there, frame included.
void centreOnScreen(QWidget* window, const UiHost& ui);

// Runs the work once, when the window manager has first put a frame round
// the window: where a window stands depends on its frame's size.
void whenFramed(QWidget* window, std::function<void()> work);

// Centres the window now, and once more when the window manager has put its
// frame round it, so that the frame and all stands centred.
void centreWithFrame(QWidget* window, const UiHost& ui);

// Shows a window that is deleted when it is closed, modal as asked, in front
// and active.
void showModal(QWidget* window, Qt::WindowModality modality);

// Enter and Escape as the windows take them: Enter presses the command button
// that has the focus, else `enterButton`; Escape presses `escapeButton`.
// Either may be null. A button hidden or disabled in its window is not
// pressed. True when the key was Enter or Escape: the key is then used up.
bool pressForKey(QWidget* window, const QKeyEvent* e, QPushButton* enterButton, QPushButton* escapeButton);

// Draws as the default the command button that takes Enter: the one with the
// focus while it has it, else `defaultButton`. From now on, as the focus moves,
// until stopDefaultFollowingFocus: a window calls that first in its destructor,
// as the focus still moves while its children are being destroyed.
void defaultFollowsFocus(QWidget* window, QPushButton* defaultButton);
void stopDefaultFollowingFocus(QWidget* window);

} // namespace korrin
