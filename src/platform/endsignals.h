// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korrin {

// When the session asks the program to end (SIGTERM at logout, SIGHUP when
// its terminal goes, SIGINT from a terminal), `end` runs on the event loop,
// as Exit would, instead of the process dying on the spot with its saves
// still under way. One instance at a time; the default handling comes back
// when it goes.
class EndSignals : public QObject {
public:
    explicit EndSignals(std::function<void()> end, QObject* parent = nullptr);
    ~EndSignals() override;

private:
    std::function<void()> end_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace korrin
