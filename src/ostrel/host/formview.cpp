// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "formview.h"

#include <QMouseEvent>
#include <QPainter>

namespace host {

using namespace com;

FormView::FormView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("formView"));
    // 4800 by 3600 twips at 15 twips per pixel makes a fixed 320 by 240 pixel surface.
    setFixedSize(FormDocument::kFormWidth / FormDocument::kTwipsPerPixel,
                 FormDocument::kFormHeight / FormDocument::kTwipsPerPixel);
    setFocusPolicy(Qt::StrongFocus);
}

void FormView::setDocument(FormDocument* form)
{
    form_ = form;
    // A new document starts with nothing selected, and listeners are told even when the selection
    // was already empty.
    selected_ = -1;
    if (form_)
        connect(form_, &FormDocument::changed, this, qOverload<>(&QWidget::update));
    update();
    emit selectionChanged(selected_);
}

void FormView::select(int index)
{
    // An index past the last control, or any index without a form, clears the selection. Selecting
    // the current index again emits nothing.
    if (!form_ || index >= int(form_->controls().size()))
        index = -1;
    if (index == selected_)
        return;
    selected_ = index;
    update();
    emit selectionChanged(selected_);
}

// Positions are truncated to whole pixels and sizes rounded to the nearest pixel: 510 twips gives
// (510 + 7) / 15 = 34 pixels, and 520 gives 35.
QRect FormView::controlRect(const FormControl& c)
{
    const int k = FormDocument::kTwipsPerPixel;
    return QRect(c.positionTwips.x() / k, c.positionTwips.y() / k, (c.extentTwips.cx + k / 2) / k,
                 (c.extentTwips.cy + k / 2) / k);
}

void FormView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The designer's grid, one dot every 120 twips.
    p.setPen(QColor(150, 150, 150));
    for (int y = 0; y < height(); y += 8)
        for (int x = 0; x < width(); x += 8)
            p.drawPoint(x, y);
    p.setPen(QColor(105, 105, 105));
    // The border is pulled in by one pixel so its right and bottom edges fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!form_)
        return;
    DeviceContext dc{&p};
    for (size_t i = 0; i < form_->controls().size(); ++i) {
        const FormControl& c = form_->controls()[i];
        const QRect r = controlRect(c);
        // Controls without a view interface are not drawn, but they can still be hit and selected.
        if (auto view = c.object.as<IViewObject>())
            view->Draw(&dc, {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        // The selection frame is drawn after the control, so the control's drawing cannot cover
        // it.
        if (int(i) == selected_) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(-2, -2, 1, 1));
        }
    }
}

int FormView::controlAt(QPoint pt) const
{
    if (!form_)
        return -1;
    // Searched from last to first because later controls are painted over earlier ones, so the
    // topmost control under the point wins.
    for (int i = int(form_->controls().size()) - 1; i >= 0; --i)
        if (controlRect(form_->controls()[size_t(i)]).contains(pt))
            return i;
    return -1;
}

void FormView::mousePressEvent(QMouseEvent* e)
{
    const int hit = controlAt(e->position().toPoint());
    // A press on empty space clears the selection.
    select(hit);
    if (hit >= 0 && e->button() == Qt::LeftButton) {
        dragging_ = true;
        // Keeps the point inside the control where it was grabbed, so dragging does not jump its
        // corner to the pointer.
        dragOffset_ = e->position().toPoint() - controlRect(form_->controls()[size_t(hit)]).topLeft();
    }
}

void FormView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || selected_ < 0)
        return;
    const QRect r = controlRect(form_->controls()[size_t(selected_)]);
    QPoint topLeft = e->position().toPoint() - dragOffset_;
    // Clamped so the whole control stays on the form.
    topLeft.setX(std::clamp(topLeft.x(), 0, width() - r.width()));
    topLeft.setY(std::clamp(topLeft.y(), 0, height() - r.height()));
    // Pixels become twips by multiplying by 15, so dragged positions are multiples of 15;
    // moveControl drops moves to the same place.
    form_->moveControl(size_t(selected_), topLeft * FormDocument::kTwipsPerPixel);
}

void FormView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void FormView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The press that precedes a double click has already selected the control, so listeners act on
    // selected().
    if (controlAt(e->position().toPoint()) >= 0)
        emit propertiesRequested();
}

} // namespace host
