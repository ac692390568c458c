// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/uihost.h"
#include <QList>
#include <QPoint>
#include <QSize>
#include <QStringList>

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
    void message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon) override
    {
        if (isRetired(parent))
            return;
        boxes.append({text, title, icon});
    }
    QString askPassword(QWidget* parent, const QString& text, const QString& caption) override
    {
        if (isRetired(parent))
            return QString();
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
    QPoint screenOriginTwips() const override { return origin; }
    // Nothing here waits in a loop of its own, so the window goes at once.
    void retire(QWidget* window) override;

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
    QPoint origin;
};

} // namespace korrin
