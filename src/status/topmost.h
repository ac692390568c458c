#pragma once
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>

class QTimer;
class QWidget;

namespace korrin {

// Keeps a window above every other managed window without taking the focus.
//
// The window manager's keep-above state does most of it; what it cannot do is
// win against a window that another program makes keep-above later. For that
// the keeper listens to the window system's restacking of top-level windows and,
// when one has come over the window, restacks the window on top again. Nothing
// runs while the stacking order stands still. Menus, tooltips and other
// override-redirect windows are left above it: they are short-lived and the
// user is looking at them.
//
// Only X11 has anything to do; elsewhere the keeper is idle.
class TopmostKeeper : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `check` is the timer that runs the check: single-shot, started on demand.
    TopmostKeeper(QWidget* window, QTimer* check);
    ~TopmostKeeper() override;

    // Starts listening; call once the window has been shown.
    void start();
    // Puts the window back on top when another window covers it. Returns
    // whether it had to.
    bool reassert();
    // How often the window had to be put back on top.
    int raises() const { return raises_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void schedule();

    QWidget* window_;
    QTimer* check_;
    QElapsedTimer lastRaise_;
    bool started_ = false;
    int raises_ = 0;
    void* conn_ = nullptr; // xcb_connection_t
    std::uint32_t root_ = 0;
    std::uint32_t stackingAtom_ = 0;
};

} // namespace korrin
