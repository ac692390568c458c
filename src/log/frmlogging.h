// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDialog>
#include <QIcon>
#include <QList>
#include <functional>

#include "log/connlog.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace korrin {

// The connection log as a table, newest first. While open it follows every
// record the log writes.
class frmLogging : public QDialog {
    Q_OBJECT
public:
    explicit frmLogging(ConnectionLog& log, QWidget* parent = nullptr);

    // Replaces every row with the records of the list, in list order.
    void fill(const QList<LogRecord>& records);
    // What "History..." (the button and the context menu's item) opens; both
    // are greyed without it.
    void setHistoryOpener(std::function<void(QWidget* viewer)> opener);

    QLabel* Image1;
    QLabel* Label3;
    QTreeWidget* lstLogView;
    QPushButton* Command1;
    QPushButton* cmdHistory;
    QAction* mnuHistory;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build();
    QIcon rowPicture_; // the image list's one picture, at 16 x 16
    QMenu* contextMenu_;
    std::function<void(QWidget*)> openHistory_;
};

// Opens a fresh log viewer, modal to the whole program, and returns at once;
// the window deletes itself when it closes.
void showLogViewer(ConnectionLog& log, QWidget* owner, std::function<void(QWidget* viewer)> openHistory = {});

} // namespace korrin
