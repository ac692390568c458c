// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/uihost.h"
#include <QList>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <utility>

namespace korrin {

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
    struct Question {
        QString text;
        QString title;
        QStringList buttons;
        std::function<void(int)> answer;   // taken by answerQuestion
    };
    void message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon) override
    {
        // A parent that retire has passed to markRetired is taken as gone, so the box is dropped
        // and never reaches boxes; ask and askPassword check the same way.
        if (isRetired(parent))
            return;
        boxes.append({text, title, icon});
    }
    void ask(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
             std::function<void(int)> answer) override
    {
        if (isRetired(parent))
            return;
        questions.append({text, title, buttons, std::move(answer)});
    }
    // The user presses button i of the oldest question still open; false
    // when none is open.
    bool answerQuestion(int i)
    {
        for (Question& q : questions) {
            if (q.answer) {
                // The answer is cleared before it runs, so a callback that calls answerQuestion
                // again reaches the next open question, not this one; with two open,
                // answerQuestion(1) answers the first and openQuestions drops from 2 to 1.
                std::exchange(q.answer, nullptr)(i);
                return true;
            }
        }
        return false;
    }
    int openQuestions() const
    {
        return int(std::count_if(questions.begin(), questions.end(), [](const Question& q) { return bool(q.answer); }));
    }
    QString askPassword(QWidget* parent, const QString& text, const QString& caption) override
    {
        if (isRetired(parent))
            return QString();
        prompts.append({text, caption});
        // Scripted answers are used up in order, one per prompt; once the list is empty each
        // further prompt is still recorded but gets an empty string.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    // The menu is ignored; whatever the popup is asked, it returns the scripted popupChoice, which
    // is null unless a test sets it.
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
    QPoint screenOriginTwips() const override { return origin; }
    // Nothing here waits in a loop of its own, so the window goes at once.
    void retire(QWidget* window) override;

    QList<Box> boxes;
    QList<Prompt> prompts;
    QList<Question> questions;
    QStringList answers;
    QAction* popupChoice = nullptr;
    QAction* popupDefault = nullptr;
    QPoint popupAt;
    bool popupRightAligned = false;
    int popups = 0;
    int ended = 0;
    // A 1024 by 768 screen at 15 twips a pixel, that is 15360 by 11520 twips.
    QSize screen{1024 * 15, 768 * 15};
    QPoint origin;
};

} // namespace korrin
