// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/notice.h"

class QWidget;
class QMenu;
class QAction;

namespace korrin {

enum class BoxIcon { None, Error, Warning, Information };

// What the windows take from the desktop that a test must be able to script.
class UiHost {
public:
    virtual ~UiHost() = default;
    // A message box with an OK button; returns when it is closed.
    virtual void message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon) = 0;
    // A question with a button for each text, that does not wait: answer(i)
    // runs later with the index of the button pressed; closing the box
    // answers with the last button. Nothing else of the program can be used
    // while it is open.
    virtual void ask(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                     std::function<void(int)> answer) = 0;
    // A one-line prompt that masks what is typed. Cancel gives empty text.
    virtual QString askPassword(QWidget* parent, const QString& text, const QString& caption) = 0;
    // Shows a popup menu at a point (right edge at the point when rightAligned)
    // and returns the chosen action, or nullptr.
    virtual QAction* popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction) = 0;
    // Ends the program at once: no further event of any window runs.
    virtual void endProgram() = 0;
    // The screen's size in twips.
    virtual QSize screenTwips() const = 0;
    // Where the screen the windows are placed on begins on the desktop, in
    // twips; not 0,0 when another monitor lies left of or above it.
    virtual QPoint screenOriginTwips() const { return {}; }
    // Takes a window out of use: every box or prompt opened from it (or from a
    // window it owns) is answered as Cancel would answer it, and so is any box
    // asked for later; the window and those it owns are hidden, and deleted
    // once no box or prompt is open any more, so no handler that waits on one
    // can find its window gone.
    virtual void retire(QWidget* window) = 0;

protected:
    // True when parent lies in (or is) a retired window.
    static bool isRetired(const QWidget* parent);
    static void markRetired(QWidget* window);
};

class QtUiHost : public UiHost {
public:
    void message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon) override;
    void ask(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
             std::function<void(int)> answer) override;
    QString askPassword(QWidget* parent, const QString& text, const QString& caption) override;
    QAction* popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction) override;
    void endProgram() override;
    QSize screenTwips() const override;
    QPoint screenOriginTwips() const override;
    void retire(QWidget* window) override;

    // Boxes, prompts and menus open right now, innermost last.
    int openLoops() const { return loops_; }
    // What has to be done before endProgram ends the program: no destructor
    // runs after it.
    void setLastWork(std::function<void()> work) { lastWork_ = std::move(work); }

private:
    // Runs a box or prompt in its own event loop; false when it was not
    // accepted or went away meanwhile.
    bool run(QWidget* dialog);
    void leaveLoop();

    int loops_ = 0;
    std::function<void()> lastWork_;
    QList<QPointer<QWidget>> open_;
    QList<QPointer<QWidget>> retired_;
};

// A notice sink that shows each text in a message box of its own once the event
// loop is free, one box after the other: the code that finds a problem may be
// in the middle of building a window.
NoticeSink laterMessages(UiHost& ui);

} // namespace korrin
