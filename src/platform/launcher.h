// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace korrin {

// Starts other programs without waiting for them.
class Launcher {
public:
    virtual ~Launcher() = default;
    // By file name through PATH; false when it cannot be started.
    virtual bool start(const QString& program) = 0;
    // Opens a document with the desktop's opener; false when the opener
    // cannot be started. An opener that starts and then finds no program for
    // the document (xdg-open on a desktop without a browser) ends with a
    // failure: failed is called then, from the event loop.
    virtual bool open(const QString& path, std::function<void()> failed = {}) = 0;
};

class ProcessLauncher : public Launcher {
public:
    bool start(const QString& program) override;
    bool open(const QString& path, std::function<void()> failed = {}) override;

    // An opener that ends with a failure later than this has opened the
    // document: it waited for the program it started, whose own exit says
    // nothing about the document.
    static constexpr int kOpenerVerdictMs = 30'000;
};

} // namespace korrin
