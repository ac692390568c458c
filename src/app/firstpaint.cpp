// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/firstpaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace korrin {

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, QObject* context, std::function<void()> work)
        : QObject(context), window_(window), work_(std::move(work))
    {
        window->installEventFilter(this);
        QTimer::singleShot(kFirstPaintPatienceMs, this, &FirstPaint::run);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The paint has not been flushed yet when its event comes: the work
        // waits for the next turn of the event loop.
        if (watched == window_ && e->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, &FirstPaint::run);
        }
        return false;
    }

private:
    void run()
    {
        if (!work_)
            return;
        if (window_)
            window_->removeEventFilter(this);
        const auto work = std::exchange(work_, nullptr);
        deleteLater();
        work();
    }

    QPointer<QWidget> window_;
    std::function<void()> work_;
    bool painted_ = false;
};

} // namespace

void afterFirstPaint(QWidget* window, QObject* context, std::function<void()> work)
{
    new FirstPaint(window, context, std::move(work));
}

} // namespace korrin
