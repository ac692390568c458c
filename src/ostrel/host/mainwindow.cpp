// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mainwindow.h"

#include "OstrelCtl.h"
#include "formview.h"
#include "hostlibrary.h"
#include "propertydialog.h"
#include "runwindow.h"

#include "com/classregistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

namespace host {

using namespace com;

namespace {
const QString kFilter = QStringLiteral("Ostrel forms (*.ostrel);;All files (*)");
}

// Every control added or read needs a live form, so the window gets one here; from now on form_ is
// only checked for null in maybeSave.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("designWindow"));
    view_ = new FormView;
    auto* scroll = new QScrollArea;
    scroll->setWidget(view_);
    scroll->setAlignment(Qt::AlignCenter);
    setCentralWidget(scroll);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Each action that replaces the form first calls maybeSave, which returns false when the user
    // cancels; the current form then stays.
    file->addAction(QStringLiteral("&New Form"), QKeySequence::New, this, [this] {
        if (maybeSave())
            newForm();
    });
    file->addAction(QStringLiteral("&Open Form..."), QKeySequence::Open, this, [this] {
        if (!maybeSave())
            return;
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Open Form"), QString(), kFilter);
        QString why;
        if (!f.isEmpty() && !openForm(f, &why))
            error(why);
    });
    file->addAction(QStringLiteral("&Save Form"), QKeySequence::Save, this, [this] {
        // Save writes to the form's own path and asks for a name only while the form has never
        // been saved or opened.
        QString f = path_;
        if (f.isEmpty())
            f = QFileDialog::getSaveFileName(this, QStringLiteral("Save Form"), QStringLiteral("Form1.ostrel"), kFilter);
        QString why;
        if (!f.isEmpty() && !saveForm(f, &why))
            error(why);
    });
    file->addAction(QStringLiteral("Save Form &As..."), QKeySequence::SaveAs, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Save Form As"), path_, kFilter);
        QString why;
        if (!f.isEmpty() && !saveForm(f, &why))
            error(why);
    });
    file->addSeparator();
    file->addAction(QStringLiteral("&Run Saved Form..."), QKeySequence(Qt::Key_F5), this, [this] {
        // The run opens the form from disk, so a form with no path, or with changes not yet saved,
        // makes the user choose a saved file instead.
        QString f = path_;
        if (f.isEmpty() || form_->isModified())
            f = QFileDialog::getOpenFileName(this, QStringLiteral("Run Form"), path_, kFilter);
        if (!f.isEmpty())
            runForm(f);
    });
    file->addSeparator();
    // One loop makes both library actions; the captured flag picks the menu text, the dialog title
    // and which way registerLibrary works.
    for (bool unregister : {false, true}) {
        file->addAction(unregister ? QStringLiteral("&Unregister Library...") : QStringLiteral("Re&gister Library..."),
                        this, [this, unregister] {
                            const QString f = QFileDialog::getOpenFileName(
                                this, unregister ? QStringLiteral("Unregister Library") : QStringLiteral("Register Library"),
                                QString(), QStringLiteral("Libraries (*.so*);;All files (*)"));
                            if (f.isEmpty())
                                return;
                            QString message;
                            if (HostLibrary::registerLibrary(f, unregister, &message))
                                QMessageBox::information(this, QStringLiteral("ostrel-host"), message);
                            else
                                error(message);
                        });
    }
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* add = edit->addAction(QStringLiteral("&Add cOstrel Control"), QKeySequence(Qt::CTRL | Qt::Key_T), this, [this] {
        QString why;
        if (!addControl(&why))
            error(why);
    });
    edit->addAction(QStringLiteral("&Delete Control"), QKeySequence::Delete, this, [this] {
        // A negative selection means none; the selection is cleared afterwards either way, since
        // indices past the removed control no longer match.
        if (view_->selected() >= 0)
            form_->removeControl(size_t(view_->selected()));
        view_->select(-1);
    });
    edit->addAction(QStringLiteral("&Properties..."), QKeySequence(Qt::Key_F4), this, &MainWindow::showProperties);
    QToolBar* tools = addToolBar(QStringLiteral("Toolbox"));
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addAction(add);

    connect(view_, &FormView::propertiesRequested, this, &MainWindow::showProperties);
    statusBar();
    resize(560, 440);
    newForm();
    // The toolbox picture that the library keeps for the class, once it is loaded.
    ClassRegistry registry;
    // The registry value must split on a comma and space into exactly two parts, a library path
    // and a resource number; any other value, or a registry that fails to load, leaves the action
    // without an icon.
    if (registry.load(nullptr))
        if (auto bmp = registry.value(ClassRegistry::clsidKey(ostrel::CLSID_cOstrel) + QStringLiteral("\\ToolboxBitmap32"))) {
            const QStringList parts = bmp->split(QStringLiteral(", "));
            if (parts.size() == 2)
                add->setIcon(QIcon(HostLibrary::resourcePath(parts[0], parts[1].toInt())));
        }
}

MainWindow::~MainWindow() = default;

void MainWindow::error(const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); }

void MainWindow::setDocument(std::unique_ptr<FormDocument> form, const QString& path)
{
    // The view lets go of the old document before the move destroys it, so it never holds a
    // pointer to a deleted form; the old form's connections end with it.
    view_->setDocument(nullptr);
    form_ = std::move(form);
    path_ = path;
    view_->setDocument(form_.get());
    connect(form_.get(), &FormDocument::modifiedChanged, this, &MainWindow::updateTitle);
    updateTitle();
}

void MainWindow::updateTitle()
{
    // A form with no path is shown as Form1 and a modified form gets a star: /tmp/a.ostrel with
    // changes gives a.ostrel* [design] - ostrel-host.
    const QString name = path_.isEmpty() ? QStringLiteral("Form1") : QFileInfo(path_).fileName();
    setWindowTitle(QStringLiteral("%1%2 [design] - ostrel-host").arg(name, form_->isModified() ? QStringLiteral("*") : QString()));
}

void MainWindow::newForm()
{
    setDocument(std::make_unique<FormDocument>(FormDocument::Mode::Design), QString());
    QString why;
    // A control that cannot be added leaves an empty form, with the reason in the status bar
    // rather than a dialog.
    if (!addControl(&why))
        statusBar()->showMessage(why);
    // Adding the first control marks the form modified; clearing the mark keeps an untouched new
    // form from asking to be saved.
    form_->setModified(false);
    view_->select(0);
}

bool MainWindow::openForm(const QString& path, QString* error)
{
    auto form = FormDocument::open(path, FormDocument::Mode::Design, error);
    if (!form)
        return false;
    // setDocument runs only after the file opened, so a failed open leaves the current form and
    // path as they were.
    setDocument(std::move(form), path);
    return true;
}

bool MainWindow::saveForm(const QString& path, QString* error)
{
    if (!form_->save(path, error))
        return false;
    path_ = path;
    updateTitle();
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 5000);
    return true;
}

bool MainWindow::addControl(QString* error)
{
    // Cascade new controls so they do not cover each other.
    const int n = int(form_->controls().size());
    // Six controls to a row, 600 apart starting at 240: with 7 controls already there, n % 6 is 1
    // and n / 6 is 1, so the next goes to (840, 840).
    if (!form_->addControl(ostrel::CLSID_cOstrel, QPoint(240 + 600 * (n % 6), 240 + 600 * (n / 6)), error))
        return false;
    view_->select(n);
    return true;
}

void MainWindow::showProperties()
{
    const int i = view_->selected();
    if (i < 0) {
        error(QStringLiteral("Select a control first."));
        return;
    }
    const FormControl& c = form_->controls()[size_t(i)];
    PropertyDialog dialog(c.object.as<IUnknown>(), c.name, this);
    // A dialog with an error may still hold pages that did show, so the error is reported and the
    // dialog still opens when it has any tab.
    if (!dialog.isValid())
        error(dialog.error());
    if (dialog.tabs()->count() > 0)
        dialog.exec();
}

void MainWindow::runForm(const QString& path)
{
    QString why;
    auto form = FormDocument::open(path, FormDocument::Mode::Run, &why);
    if (!form) {
        error(why);
        return;
    }
    auto* run = new RunWindow(std::move(form), path);
    run->show();
}

bool MainWindow::maybeSave()
{
    // Nothing to save counts as permission to go on.
    if (!form_ || !form_->isModified())
        return true;
    const auto answer = QMessageBox::question(this, QStringLiteral("ostrel-host"),
                                              QStringLiteral("Save the changes to the form?"),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    // False stops the caller: Cancel, a cancelled file dialog or a failed save all keep the form
    // as it is.
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Discard)
        return true;
    QString f = path_;
    if (f.isEmpty())
        f = QFileDialog::getSaveFileName(this, QStringLiteral("Save Form"), QStringLiteral("Form1.ostrel"), kFilter);
    QString why;
    if (f.isEmpty())
        return false;
    if (!saveForm(f, &why)) {
        error(why);
        return false;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps the window open when the user cancels or the save fails.
    if (maybeSave())
        e->accept();
    else
        e->ignore();
}

} // namespace host
