// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/uihost.h"
#include "platform/twips.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace korrin {

namespace {

const char* const kRetired = "korrinRetired";

// Items are chosen with the left button only; other buttons inside the menu
// do nothing, and outside it still close it.
class LeftButtonOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(e);
            auto* w = static_cast<QWidget*>(watched);
            return m->button() != Qt::LeftButton && w->rect().contains(m->position().toPoint());
        }
        default:
            return false;
        }
    }
};

bool within(const QObject* o, const QWidget* window)
{
    for (; o; o = o->parent())
        if (o == window)
            return true;
    return false;
}

} // namespace

bool UiHost::isRetired(const QWidget* parent)
{
    for (const QObject* o = parent; o; o = o->parent())
        if (o->property(kRetired).toBool())
            return true;
    return false;
}

void UiHost::markRetired(QWidget* window)
{
    window->setProperty(kRetired, true);
    // Hidden, not closed: a window that deletes itself on close would go
    // while one of its handlers may still wait on a box.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isWindow())
            w->hide();
    window->hide();
}

bool QtUiHost::run(QWidget* dialog)
{
    QPointer<QDialog> d(static_cast<QDialog*>(dialog));
    open_.append(d.data());
    ++loops_;
    // The box belongs to its parent: if that goes meanwhile, so does the box,
    // and exec comes back as rejected.
    const int result = d->exec();
    open_.removeAll(d.data());
    open_.removeAll(nullptr);
    leaveLoop();
    return d && result == QDialog::Accepted;
}

void QtUiHost::leaveLoop()
{
    if (--loops_ > 0)
        return;
    // The handlers that waited on boxes have come back: retired windows can
    // go once the current event is done.
    const QList<QPointer<QWidget>> retired = std::exchange(retired_, {});
    for (const QPointer<QWidget>& w : retired)
        if (w)
            w->deleteLater();
}

void QtUiHost::retire(QWidget* window)
{
    markRetired(window);
    for (const QPointer<QWidget>& d : QList<QPointer<QWidget>>(open_))
        if (d && within(d, window))
            static_cast<QDialog*>(d.data())->reject();
    if (loops_ == 0)
        window->deleteLater();
    else
        retired_.append(window);
}

void QtUiHost::message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case BoxIcon::Error: qicon = QMessageBox::Critical; break;
    case BoxIcon::Warning: qicon = QMessageBox::Warning; break;
    case BoxIcon::Information: qicon = QMessageBox::Information; break;
    case BoxIcon::None: break;
    }
    if (isRetired(parent))
        return;
    auto* box = new QMessageBox(qicon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    QPointer<QMessageBox> guard(box);
    run(box);
    delete guard.data();
}

void QtUiHost::ask(QWidget* parent, const QString& text, const QString& title, const QStringList& buttons,
                   std::function<void(int)> answer)
{
    const int last = int(buttons.size()) - 1;
    if (isRetired(parent) || buttons.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer), last] { answer(last); });
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("questionBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QList<QAbstractButton*> made;
    for (int i = 0; i <= last; ++i)
        made.append(box->addButton(buttons[i], i == last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    box->setDefaultButton(static_cast<QPushButton*>(made.first()));
    box->setEscapeButton(made.last());
    QObject::connect(box, &QMessageBox::finished, box, [box, made, last, answer = std::move(answer)] {
        const qsizetype i = made.indexOf(box->clickedButton());
        answer(i < 0 ? last : int(i));
    });
    box->show();
}

NoticeSink laterMessages(UiHost& ui)
{
    struct Queue {
        QStringList texts;
        bool showing = false;
    };
    auto queue = std::make_shared<Queue>();
    return [&ui, queue](const QString& text) {
        queue->texts.append(text);
        QTimer::singleShot(0, QCoreApplication::instance(), [&ui, queue] {
            if (queue->showing)
                return; // the box already open shows this one next
            queue->showing = true;
            while (!queue->texts.isEmpty())
                ui.message(nullptr, queue->texts.takeFirst(), QStringLiteral("Warning"), BoxIcon::Warning);
            queue->showing = false;
        });
    };
}

QString QtUiHost::askPassword(QWidget* parent, const QString& text, const QString& caption)
{
    if (isRetired(parent))
        return QString();
    auto* dlg = new QInputDialog(parent);
    dlg->setObjectName(QStringLiteral("passwordPrompt"));
    dlg->setWindowTitle(caption);
    dlg->setLabelText(text);
    dlg->setInputMode(QInputDialog::TextInput);
    dlg->setTextEchoMode(QLineEdit::Password);
    QPointer<QInputDialog> guard(dlg);
    QString answer;
    if (run(dlg) && guard)
        answer = guard->textValue();
    if (guard) {
        // What was typed does not stay behind in the line edit's buffer.
        guard->setTextValue(QString());
        delete guard.data();
    }
    return answer;
}

QAction* QtUiHost::popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction)
{
    menu->setDefaultAction(defaultAction);
    QPoint pos = at;
    if (rightAligned)
        pos.rx() -= menu->sizeHint().width();
    LeftButtonOnly filter;
    menu->installEventFilter(&filter);
    ++loops_;
    QAction* chosen = menu->exec(pos);
    leaveLoop();
    menu->removeEventFilter(&filter);
    return chosen;
}

void QtUiHost::endProgram()
{
    // Nothing is saved on the way out and the store replaces its file
    // atomically, so ending here cannot leave half a file behind; the last
    // work waits for saves still under way.
    if (lastWork_)
        lastWork_();
    std::fflush(nullptr);
    _exit(0);
}

QSize QtUiHost::screenTwips() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize px = s ? s->geometry().size() : QSize(1024, 768);
    return QSize(twips(px.width()), twips(px.height()));
}

QPoint QtUiHost::screenOriginTwips() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QPoint at = s ? s->geometry().topLeft() : QPoint();
    return QPoint(twips(at.x()), twips(at.y()));
}

} // namespace korrin
