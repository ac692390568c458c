// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace korrin {

// A short message about the line for the user, with the answers it offers.
struct Notice {
    QString summary;
    QString body;
    QList<std::pair<QString, QString>> actions;   // key, label
};

// Tells the user about the line without stopping the program: nothing here
// waits for an answer.
class Notifier {
public:
    using ActionHandler = std::function<void(const QString& key)>;
    virtual ~Notifier() = default;
    // Shows the notice; onAction gets the key of the answer chosen, at most
    // once, and never after the notice was withdrawn.
    virtual int notify(const Notice& notice, ActionHandler onAction) = 0;
    // Takes a notice away when it no longer applies.
    virtual void withdraw(int id) = 0;
};

} // namespace korrin
