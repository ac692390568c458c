// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The desktop's notification area, reached through QSystemTrayIcon. The host
// owns the QApplication; without one, nothing is shown and calls fail.
#include "activationclicks.h"
#include "codepage.h"
#include "gdi.h"
#include "notifyicon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>
#include <map>
#include <memory>

namespace win {
namespace {

int liveQtObjects = 0;

} // namespace

// Mouse events on the icon's own window, where the platform gives one: they
// carry every button, double clicks and moves.
class TrayMouseForwarder : public QObject {
    Q_OBJECT
public:
    TrayMouseForwarder(std::function<void(UINT)> send, std::function<void()> trayChanged)
        : send_(std::move(send)), trayChanged_(std::move(trayChanged))
    {
        ++liveQtObjects;
    }
    ~TrayMouseForwarder() override { --liveQtObjects; }

    bool eventFilter(QObject*, QEvent* e) override
    {
        const auto* me = dynamic_cast<QMouseEvent*>(e);
        if (!me)
            return false;
        const int base = me->button() == Qt::LeftButton ? 0 : me->button() == Qt::RightButton ? 3
                       : me->button() == Qt::MiddleButton ? 6 : -1;
        switch (e->type()) {
        case QEvent::MouseMove: send_(WM_MOUSEMOVE); break;
        case QEvent::MouseButtonPress:
            if (base >= 0)
                send_(WM_LBUTTONDOWN + base);
            break;
        case QEvent::MouseButtonRelease:
            if (base >= 0)
                send_(WM_LBUTTONUP + base);
            break;
        case QEvent::MouseButtonDblClick:
            if (base >= 0)
                send_(WM_LBUTTONDBLCLK + base);
            break;
        default: break;
        }
        return false;
    }

public slots:
    void systemTrayWindowChanged() { trayChanged_(); }

private:
    std::function<void(UINT)> send_;
    std::function<void()> trayChanged_;
};

namespace {

class DesktopShell : public NotifyShell {
public:
    bool notify(UINT message, const NOTIFYICONDATAA& data) override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        const auto key = std::make_pair(HWND(data.hWnd), UINT(data.uID));
        switch (message) {
        case NIM_ADD: {
            if (icons_.count(key))
                return false;
            Entry& e = icons_[key];
            e.tray = new QSystemTrayIcon(qApp);
            ++liveQtObjects;
            QObject::connect(e.tray, &QObject::destroyed, [] { --liveQtObjects; });
            QObject::connect(e.tray, &QSystemTrayIcon::activated,
                             [this, key](QSystemTrayIcon::ActivationReason r) { activated(key, r); });
            apply(e, data);
            // Kept all the same: Qt shows the icon once a tray starts.
            return trayAvailable();
        }
        case NIM_MODIFY: {
            auto it = icons_.find(key);
            if (it == icons_.end())
                return false;
            apply(it->second, data);
            return true;
        }
        case NIM_DELETE: {
            auto it = icons_.find(key);
            if (it == icons_.end())
                return false;
            Entry e = it->second;
            icons_.erase(it);
            // This may run inside the icon's own signal or event filter.
            if (e.forwarder)
                e.forwarder->deleteLater();
            if (e.tray) {
                e.tray->hide();
                e.tray->deleteLater();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    struct Entry {
        QPointer<QSystemTrayIcon> tray;
        QPointer<TrayMouseForwarder> forwarder;
        QPointer<QWidget> iconWindow;  // the widget the forwarder listens on
        UINT callbackMessage = 0;
        ActivationClicks clicks;
    };

    static bool forwarding(const Entry& e) { return e.forwarder && e.iconWindow; }

    // A notification area of either kind: a StatusNotifier host on the
    // session bus, or an XEmbed tray on the X display.
    static bool trayAvailable()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            return true;
        qWarning("Ostrel: no notification area is running; the icon appears when one starts.");
        return false;
    }

    void apply(Entry& e, const NOTIFYICONDATAA& data)
    {
        if (data.uFlags & NIF_MESSAGE)
            e.callbackMessage = data.uCallbackMessage;
        if (data.uFlags & NIF_TIP)
            e.tray->setToolTip(QString::fromStdU16String(widen({data.szTip, strnlen(data.szTip, sizeof data.szTip)})));
        if (data.uFlags & NIF_ICON) {
            QIcon icon;
            for (const QImage& img : IconImages(data.hIcon))
                icon.addPixmap(QPixmap::fromImage(img));
            e.tray->setIcon(icon);
            // Shown once there is something to show.
            if (!icon.isNull() && !e.tray->isVisible()) {
                e.tray->show();
                if (!e.forwarder)
                    makeForwarder(e, HWND(data.hWnd), UINT(data.uID));
                attachForwarder(e);
            }
        }
    }

    // The icon's own window: a tray widget no other icon's forwarder listens
    // on. Runs right after the toolkit made this icon's widget and before it
    // makes the next icon's, so the only such widget is this icon's.
    void attachForwarder(Entry& e)
    {
        if (forwarding(e))
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0 || claimed(w))
                continue;
            w->setMouseTracking(true);
            w->installEventFilter(e.forwarder);
            e.iconWindow = w;
            return;
        }
    }

    bool claimed(const QWidget* w) const
    {
        for (const auto& [key, e] : icons_)
            if (e.iconWindow == w)
                return true;
        return false;
    }

    // When the notification area goes away or a new one starts, the toolkit
    // drops the icon's widget and, once a tray is there again, makes a new one
    // in its own handler of the same announcement. That handler was connected
    // when the icon was first shown, so the one connected here, after it, runs
    // right after it for this icon.
    void makeForwarder(Entry& e, HWND hWnd, UINT id)
    {
        const std::pair key{hWnd, id};
        auto* f = new TrayMouseForwarder([this, key](UINT m) { send(key, m); },
                                         [this, key] {
                                             auto it = icons_.find(key);
                                             if (it != icons_.end())
                                                 attachForwarder(it->second);
                                         });
        f->setParent(e.tray);
        e.forwarder = f;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // The announcer is the X platform's native interface, a QObject whose
        // class the public headers only name.
        auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
        if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
            QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), f, SLOT(systemTrayWindowChanged()));
    }

    void activated(std::pair<HWND, UINT> key, QSystemTrayIcon::ActivationReason reason)
    {
        auto it = icons_.find(key);
        if (it == icons_.end() || forwarding(it->second))
            return;  // the forwarder already reported the mouse events
        // Here the tray reports activations, not the mouse: a StatusNotifier
        // host, or an XEmbed tray whose icon window has no forwarder.
        using B = ActivationClicks::Button;
        ActivationClicks& clicks = it->second.clicks;
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        std::vector<UINT> messages;
        switch (reason) {
        case QSystemTrayIcon::Trigger: messages = clicks.activate(B::Left, clock().elapsed(), interval); break;
        case QSystemTrayIcon::DoubleClick: messages = clicks.doubleClick(B::Left); break;
        case QSystemTrayIcon::Context: messages = clicks.activate(B::Right, clock().elapsed(), interval); break;
        case QSystemTrayIcon::MiddleClick: messages = clicks.activate(B::Middle, clock().elapsed(), interval); break;
        default: break;
        }
        for (UINT m : messages)
            if (!send(key, m))
                break;
    }

    static const QElapsedTimer& clock()
    {
        static const QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer;
    }

    // False once the icon is gone, so a handler that removed it stops the pair.
    bool send(std::pair<HWND, UINT> key, UINT mouseMessage)
    {
        auto it = icons_.find(key);
        if (it == icons_.end() || it->second.callbackMessage == 0)
            return false;
        SendMessageA(key.first, it->second.callbackMessage, key.second, LPARAM(mouseMessage));
        return true;
    }

    std::map<std::pair<HWND, UINT>, Entry> icons_;
};

} // namespace

NotifyShell* DesktopNotifyShell()
{
    static DesktopShell shell;
    return &shell;
}

bool DesktopShellBusy() { return liveQtObjects > 0; }

} // namespace win

#include "desktopshell.moc"
