// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// ostrel::TrayIcon: the Ostrel tray icon control as a Qt object.
//
// Each TrayIcon holds one cOstrel control, created through the library's own
// class object and hosted as a running form hosts it, so it behaves exactly
// as the control: the properties are the control's properties, read and set
// through its dispatch interface, and the signals are its events.
//
//   #include <ostrel/TrayIcon.h>
//
//   ostrel::TrayIcon tray;
//   tray.setIcon(QIcon(":/app.png"));
//   tray.setTip("Connected");
//   tray.setInTray(true);
//   QObject::connect(&tray, &ostrel::TrayIcon::mouseUp,
//                    [](Qt::MouseButton button, int) { ... });
//
// Use it on the thread that runs the Qt event loop, once the QApplication is
// made: the notification area is reached through Qt Widgets.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

namespace ostrel {

class Q_DECL_EXPORT TrayIcon : public QObject {
    Q_OBJECT
    // The icon shown; the default is the control's own 16 x 16 icon. Setting a
    // null icon changes nothing, as the control ignores a picture that is not
    // an icon.
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    // The tooltip; the notification area gets at most 63 bytes of it in the
    // system's code page, the property keeps the whole text.
    Q_PROPERTY(QString tip READ tip WRITE setTip NOTIFY tipChanged)
    // Whether the icon is in the notification area; false at first.
    Q_PROPERTY(bool inTray READ inTray WRITE setInTray NOTIFY inTrayChanged)

public:
    explicit TrayIcon(QObject* parent = nullptr);
    // Takes the icon out of the notification area.
    ~TrayIcon() override;

    // False when the control could not be made; every call is then ignored.
    bool isValid() const;

    QIcon icon() const;
    void setIcon(const QIcon& icon);
    QString tip() const;
    void setTip(const QString& tip);
    bool inTray() const;
    void setInTray(bool show);

    // The tooltip that a new control starts with.
    static QString defaultTip();

Q_SIGNALS:
    // The control's change notifications: iconChanged when a new icon was
    // taken, tipChanged on every setTip (also with the same text),
    // inTrayChanged only when the value changes.
    void iconChanged();
    void tipChanged();
    void inTrayChanged();

    // Mouse actions on the icon, raised while the notification area's message
    // is handled. `button` is Qt::LeftButton or Qt::RightButton (the control's
    // 1 and 2); `id` is the icon's identifier, always 0. Middle-button
    // actions raise nothing.
    void mouseMove(int id);
    void mouseDown(Qt::MouseButton button, int id);
    void mouseUp(Qt::MouseButton button, int id);
    void mouseDblClick(Qt::MouseButton button, int id);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ostrel
