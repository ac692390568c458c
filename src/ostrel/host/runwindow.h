// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A saved form running: its controls live with UserMode True, and their events
// are listed as they arrive (and written to standard output, one per line).
#pragma once

#include "formdocument.h"

#include <QMainWindow>

class QListWidget;

namespace host {

class RunWindow : public QMainWindow {
    Q_OBJECT
public:
    RunWindow(std::unique_ptr<FormDocument> form, const QString& path, QWidget* parent = nullptr);
    ~RunWindow() override;

    QListWidget* events() const { return events_; }

private:
    std::unique_ptr<FormDocument> form_;
    QListWidget* events_;
};

} // namespace host
