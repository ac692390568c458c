#pragma once
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include "settingsstore.h"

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
    // A one-line prompt that masks what is typed. Cancel gives empty text.
    virtual QString askPassword(QWidget* parent, const QString& text, const QString& caption) = 0;
    // Shows a popup menu at a point (right edge at the point when rightAligned)
    // and returns the chosen action, or nullptr.
    virtual QAction* popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction) = 0;
    // Ends the program at once: no further event of any window runs.
    virtual void endProgram() = 0;
    // The screen's size in twips.
    virtual QSize screenTwips() const = 0;
};

class QtUiHost : public UiHost {
public:
    void message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon) override;
    QString askPassword(QWidget* parent, const QString& text, const QString& caption) override;
    QAction* popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction) override;
    void endProgram() override;
    QSize screenTwips() const override;
};

// A Notice that shows each text in a message box of its own once the event
// loop is free, one box after the other: the code that finds a problem may be
// in the middle of building a window.
Notice laterMessages(UiHost& ui);

// Scripted answers and recorded boxes, for tests.
class FakeUiHost : public UiHost {
public:
    struct Box {
        QString text;
        QString title;
        BoxIcon icon;
    };
    struct Prompt {
        QString text;
        QString caption;
    };
    void message(QWidget*, const QString& text, const QString& title, BoxIcon icon) override
    {
        boxes.append({text, title, icon});
    }
    QString askPassword(QWidget*, const QString& text, const QString& caption) override
    {
        prompts.append({text, caption});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QAction* popup(QMenu*, QPoint at, bool rightAligned, QAction* defaultAction) override
    {
        popupAt = at;
        popupRightAligned = rightAligned;
        popupDefault = defaultAction;
        ++popups;
        return popupChoice;
    }
    void endProgram() override { ++ended; }
    QSize screenTwips() const override { return screen; }

    QList<Box> boxes;
    QList<Prompt> prompts;
    QStringList answers;
    QAction* popupChoice = nullptr;
    QAction* popupDefault = nullptr;
    QPoint popupAt;
    bool popupRightAligned = false;
    int popups = 0;
    int ended = 0;
    QSize screen{1024 * 15, 768 * 15};
};

} // namespace korrin
