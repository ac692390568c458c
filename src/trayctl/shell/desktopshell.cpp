// The desktop's notification area, reached through QSystemTrayIcon. The host
// owns the QApplication; without one, nothing is shown and calls fail.
#include "activationclicks.h"
#include "codepage.h"
#include "gdi.h"
#include "notifyicon.h"

#include <QApplication>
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

// Mouse events on the icon's own window, where the platform gives one: they
// carry every button, double clicks and moves.
class MouseForwarder : public QObject {
public:
    explicit MouseForwarder(std::function<void(UINT)> send) : send_(std::move(send)) { ++liveQtObjects; }
    ~MouseForwarder() override { --liveQtObjects; }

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

private:
    std::function<void(UINT)> send_;
};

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
        QPointer<MouseForwarder> forwarder;
        UINT callbackMessage = 0;
        ActivationClicks clicks;
    };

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
                const QWidgetList before = QApplication::topLevelWidgets();
                e.tray->show();
                attachForwarder(e, before, HWND(data.hWnd), UINT(data.uID));
            }
        }
    }

    void attachForwarder(Entry& e, const QWidgetList& before, HWND hWnd, UINT id)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (before.contains(w) || qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0)
                continue;
            auto* f = new MouseForwarder([this, hWnd, id](UINT m) { send({hWnd, id}, m); });
            f->setParent(e.tray);
            w->setMouseTracking(true);
            w->installEventFilter(f);
            e.forwarder = f;
            return;
        }
    }

    void activated(std::pair<HWND, UINT> key, QSystemTrayIcon::ActivationReason reason)
    {
        auto it = icons_.find(key);
        if (it == icons_.end() || it->second.forwarder)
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
