// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The help page shown by korrin itself, for a desktop with no program that
// opens it.
#include <QDialog>

class QPushButton;
class QTextBrowser;

namespace korrin {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& page, QWidget* parent = nullptr);

    QTextBrowser* txtHelp;
    QPushButton* cmdClose;
};

// Opens the page in a help window, not modal, as owner's own window (so it
// can be used beside a modal owner), and returns at once; it deletes itself
// when closed.
HelpWindow* showHelpWindow(const QString& page, QWidget* owner);

} // namespace korrin
