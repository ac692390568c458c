// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/helpwindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/widgets.h"

namespace korrin {

// Builds a top-level window with a title, close and maximize box, holding the page in a read-only
// browser above a right-aligned Close button.
HelpWindow::HelpWindow(const QString& page, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Help"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    resize(720, 640);

    txtHelp = named(new QTextBrowser, "txtHelp");
    txtHelp->setReadOnly(true);
    // Links within the page move within it; one that leaves the page goes to
    // the desktop, as in a browser.
    txtHelp->setOpenLinks(true);
    txtHelp->setOpenExternalLinks(true);
    // The page is made absolute before it becomes a file URL, so a relative path is resolved
    // against the current working directory at construction, and links inside the page resolve
    // against the page's own folder.
    txtHelp->setSource(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()));

    cmdClose = named(new QPushButton(QStringLiteral("Close")), "cmdClose");
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(txtHelp, 1);
    all->addLayout(buttons);
    txtHelp->setFocus();
}

HelpWindow* showHelpWindow(const QString& page, QWidget* owner)
{
    // The window takes owner as its parent; once it is closed, the returned pointer must not be
    // used.
    auto* w = new HelpWindow(page, owner);
    showModal(w, Qt::NonModal);
    return w;
}

} // namespace korrin
