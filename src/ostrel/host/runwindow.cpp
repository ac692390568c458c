// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "runwindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdio>

namespace host {

// The form must not be null: its control count is read and its signal connected below, and the
// window owns it from here on.
RunWindow::RunWindow(std::unique_ptr<FormDocument> form, const QString& path, QWidget* parent)
    : QMainWindow(parent), form_(std::move(form))
{
    setObjectName(QStringLiteral("runWindow"));
    // Closing deletes the window, which runs the destructor and so releases the form and its
    // controls.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 [run] - ostrel-host").arg(QFileInfo(path).fileName()));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Events:")));
    events_ = new QListWidget;
    events_->setObjectName(QStringLiteral("lstEvents"));
    layout->addWidget(events_);
    setCentralWidget(central);
    resize(420, 300);
    statusBar()->showMessage(QStringLiteral("Running %1 control(s) from %2").arg(form_->controls().size()).arg(path));
    connect(form_.get(), &FormDocument::eventRaised, this, [this](const QString& line) {
        events_->addItem(line);
        events_->scrollToBottom();
        // Each event also goes to standard output, flushed at once so a process reading the pipe
        // gets it line by line instead of when the buffer fills.
        std::printf("event: %s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    });
}

// The controls go first: a control showing an icon removes it as it terminates.
RunWindow::~RunWindow() { form_.reset(); }

} // namespace host
