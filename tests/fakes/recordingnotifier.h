// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/notifier.h"
#include <QList>
#include <utility>

namespace korrin {

// Records notices and plays the user's answers, for tests.
class RecordingNotifier : public Notifier {
public:
    struct Shown {
        int id;
        Notice notice;
        ActionHandler onAction;
        bool withdrawn = false;
    };
    int notify(const Notice& notice, ActionHandler onAction) override
    {
        shown.append({++lastId, notice, std::move(onAction)});
        return lastId;
    }
    void withdraw(int id) override
    {
        for (Shown& s : shown)
            if (s.id == id)
                s.withdrawn = true;
    }
    // The user picks an answer of a notice that is still up; false when there is none.
    bool choose(int id, const QString& key)
    {
        for (Shown& s : shown) {
            if (s.id == id && !s.withdrawn && s.onAction) {
                auto handler = std::move(s.onAction);
                s.onAction = nullptr;
                s.withdrawn = true;
                handler(key);
                return true;
            }
        }
        return false;
    }
    const Shown* last() const { return shown.isEmpty() ? nullptr : &shown.last(); }

    QList<Shown> shown;
    int lastId = 0;
};

} // namespace korrin
