// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The designer: one form, its controls, their property dialog, saving and
// opening, running a saved form, and registering libraries.
#pragma once

#include "formdocument.h"

#include <QMainWindow>

#include <memory>

namespace host {

class FormView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    FormDocument* document() const { return form_.get(); }
    FormView* view() const { return view_; }

    void newForm();
    // The current form stays as it is when the file cannot be opened.
    bool openForm(const QString& path, QString* error);
    bool saveForm(const QString& path, QString* error);
    bool addControl(QString* error);
    void showProperties();
    void runForm(const QString& path);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void setDocument(std::unique_ptr<FormDocument> form, const QString& path);
    bool maybeSave();
    void updateTitle();
    void error(const QString& text);

    std::unique_ptr<FormDocument> form_;
    QString path_;
    FormView* view_;
};

} // namespace host
