// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QSet>
#include <QString>
#include <functional>

namespace korrin {

// Takes a sentence the user must read: a stored file could not be used as it
// stands and what was done about it.
using NoticeSink = std::function<void(const QString& text)>;

// Tells each distinct text once: to the sink if one is set, else on standard
// error, so that a problem met on every read does not repeat itself.
class NoticeOnce {
public:
    void setSink(NoticeSink sink) { sink_ = std::move(sink); }
    void operator()(const QString& text);
    // For what happened anew, such as a save that failed: told every time.
    void always(const QString& text);

private:
    NoticeSink sink_;
    QSet<QString> told_;
};

} // namespace korrin
