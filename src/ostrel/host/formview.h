// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The design surface: the form's controls drawn by themselves at their places.
#pragma once

#include "formdocument.h"

#include <QWidget>

namespace host {

class FormView : public QWidget {
    Q_OBJECT
public:
    explicit FormView(QWidget* parent = nullptr);

    void setDocument(FormDocument* form);
    int selected() const { return selected_; }
    void select(int index);

    static QRect controlRect(const FormControl& c);

signals:
    void selectionChanged(int index);
    void propertiesRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int controlAt(QPoint p) const;

    FormDocument* form_ = nullptr;
    int selected_ = -1;
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace host
