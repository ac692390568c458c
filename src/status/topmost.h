// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <vector>

class QSocketNotifier;
class QTimer;
class QWidget;

namespace korrin {

// Keeps a window above every other managed window without taking the focus.
//
// The window manager's keep-above state does most of it; what it cannot do is
// win against a window that another program makes keep-above later. For that
// the keeper watches the restacking of top-level windows on a connection of
// its own and, when one has come over the window, asks for the window to be
// put on top again. Menus, tooltips and other override-redirect windows are
// left above it: they are short-lived and the user is looking at them.
//
// The manager may turn the request down (it keeps an active fullscreen window
// above every keep-above one). It answers each request; an answer with no
// restacking of the window is a refusal, and the windows that stayed above are
// not fought again: the keeper waits until another window comes over it or
// the stacking frees it. Nothing runs while the stacking order stands still.
//
// Only X11 has anything to do; elsewhere the keeper is idle.
class TopmostKeeper : public QObject {
    Q_OBJECT
public:
    // `check` is the timer that runs the check: single-shot, started on demand.
    TopmostKeeper(QWidget* window, QTimer* check);
    ~TopmostKeeper() override;

    // Starts listening; call once the window has been shown.
    void start();
    // Puts the window back on top when another window it can win against
    // covers it. Returns whether it asked to.
    bool reassert();
    // How often the window had to be put back on top.
    int raises() const { return raises_; }
    // How many of those requests the window manager turned down.
    int refusals() const { return refusals_; }

private:
    void schedule();
    void readEvents();
    void answered();
    void changed(std::uint32_t window);

    QWidget* window_;
    QTimer* check_;
    QTimer* answerWait_;
    QSocketNotifier* notifier_ = nullptr;
    QElapsedTimer lastRaise_;
    bool started_ = false;
    int raises_ = 0;
    int refusals_ = 0;
    void* conn_ = nullptr; // xcb_connection_t, this keeper's own
    std::uint32_t root_ = 0;
    std::uint32_t self_ = 0;
    std::uint32_t frame_ = 0;
    // A request is out and the manager has not answered it yet.
    bool pending_ = false;
    // The window was restacked since the request went out.
    bool moved_ = false;
    // The windows covering it when the request went out.
    std::vector<std::uint32_t> raisedAgainst_;
    // Windows the manager keeps above it; not fought while only they cover it.
    std::vector<std::uint32_t> blockers_;
};

} // namespace korrin
