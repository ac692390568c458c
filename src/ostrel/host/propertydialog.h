// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A control's property dialog: its pages in the order it names them, the
// control's own pages and the host's stock picture page.
#pragma once

#include "hostobject.h"

#include <QDialog>
#include <QStringList>

#include <map>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace host {

// The stock page for properties of picture type: loads a picture file into
// the property chosen in its list.
class PicturePage : public QWidget {
    Q_OBJECT
public:
    PicturePage(com::ComPtr<com::IDispatch> control, const com::TypeDesc* type, QWidget* parent = nullptr);

    QStringList properties() const;
    bool loadFile(const QString& path, QString* error);
    bool isDirty() const { return !pending_.empty(); }
    com::HRESULT apply();

signals:
    void dirtyChanged();

private:
    QString current() const;
    void showPreview();
    void browse();

    com::ComPtr<com::IDispatch> control_;
    QListWidget* list_;
    QLabel* preview_;
    std::map<QString, com::ComPtr<com::IDispatch>> pending_;
};

class PropertyDialog : public QDialog {
    Q_OBJECT
public:
    PropertyDialog(com::ComPtr<com::IUnknown> control, const QString& controlName, QWidget* parent = nullptr);
    ~PropertyDialog() override;

    // False, with the reason, when a page could not be made.
    bool isValid() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    QStringList pageTitles() const;
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* applyButton() const;
    PicturePage* picturePage() const;

    // Applies every page with unapplied edits, in page order.
    bool apply(QString* error);

    void updateButtons();

protected:
    void accept() override;

private:
    struct Page {
        com::ComPtr<com::IPropertyPage> page;
        PicturePage* picture = nullptr;
    };

    com::ComPtr<com::IUnknown> control_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<Page> pages_;
    com::ComPtr<com::IPropertyPageSite> site_;
    QString error_;
};

} // namespace host
