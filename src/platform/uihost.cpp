#include "uihost.h"
#include "twips.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace korrin {

void QtUiHost::message(QWidget* parent, const QString& text, const QString& title, BoxIcon icon)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case BoxIcon::Error: qicon = QMessageBox::Critical; break;
    case BoxIcon::Warning: qicon = QMessageBox::Warning; break;
    case BoxIcon::Information: qicon = QMessageBox::Information; break;
    case BoxIcon::None: break;
    }
    QMessageBox box(qicon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

Notice laterMessages(UiHost& ui)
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
    QInputDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("passwordPrompt"));
    dlg.setWindowTitle(caption);
    dlg.setLabelText(text);
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setTextEchoMode(QLineEdit::Password);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.textValue();
}

QAction* QtUiHost::popup(QMenu* menu, QPoint at, bool rightAligned, QAction* defaultAction)
{
    menu->setDefaultAction(defaultAction);
    QPoint pos = at;
    if (rightAligned)
        pos.rx() -= menu->sizeHint().width();
    return menu->exec(pos);
}

void QtUiHost::endProgram()
{
    // Nothing is saved on the way out and the store replaces its file
    // atomically, so ending here cannot leave half a file behind.
    std::fflush(nullptr);
    _exit(0);
}

QSize QtUiHost::screenTwips() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize px = s ? s->geometry().size() : QSize(1024, 768);
    return QSize(twips(px.width()), twips(px.height()));
}

} // namespace korrin
