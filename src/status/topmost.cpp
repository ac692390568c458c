// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "status/topmost.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "platform/wmhints.h"

#ifdef KORRIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace korrin {

Q_LOGGING_CATEGORY(lcTopmost, "korrin.topmost", QtWarningMsg)

namespace {
// Two restacks of our own are at least this far apart, so two programs that
// both insist on being on top take turns instead of spinning.
constexpr qint64 kMinRaiseGapMs = 10;
// A manager that does not answer a restacking request (the rules ask it to)
// is taken to have answered after this long.
constexpr int kAnswerWaitMs = 1000;
} // namespace

TopmostKeeper::TopmostKeeper(QWidget* window, QTimer* check)
    : QObject(window), window_(window), check_(check), answerWait_(new QTimer(this))
{
    setObjectName(QStringLiteral("topmostKeeper"));
    check_->setSingleShot(true);
    connect(check_, &QTimer::timeout, this, [this] { reassert(); });
    answerWait_->setSingleShot(true);
    answerWait_->setInterval(kAnswerWaitMs);
    connect(answerWait_, &QTimer::timeout, this, &TopmostKeeper::answered);
}

#ifdef KORRIN_HAVE_XCB

namespace {
template <typename T>
struct Reply {
    T* p;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The child of the root that holds the window: the window manager's frame, or
// the window itself when nothing manages it.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w, xcb_window_t root)
{
    for (int depth = 0; depth < 16; ++depth) {
        Reply t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!t)
            return XCB_WINDOW_NONE;
        if (t->parent == root || t->parent == XCB_WINDOW_NONE)
            return w;
        w = t->parent;
    }
    return XCB_WINDOW_NONE;
}

// The windows above `top` that hide part of the screen: mapped, managed (not
// override-redirect) and drawn.
std::vector<uint32_t> windowsAbove(xcb_connection_t* c, xcb_window_t root, xcb_window_t top)
{
    Reply tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.p); // bottom to top
    const int n = xcb_query_tree_children_length(tree.p);
    int at = n - 1;
    while (at >= 0 && children[at] != top)
        --at;
    if (at < 0)
        return {};
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = at + 1; i < n; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<uint32_t> above;
    for (size_t i = 0; i < cookies.size(); ++i) {
        Reply a(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect
            && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            above.push_back(children[at + 1 + int(i)]);
    }
    std::sort(above.begin(), above.end());
    return above;
}
} // namespace

TopmostKeeper::~TopmostKeeper()
{
    delete notifier_;
    if (conn_)
        xcb_disconnect(static_cast<xcb_connection_t*>(conn_));
}

void TopmostKeeper::start()
{
    if (started_)
        return;
    xcb_connection_t* qt = x11Connection();
    if (!qt)
        return;
    started_ = true;
    // A connection of its own: every restacking arrives, in order and
    // uncompressed, and the toolkit's connection is not woken by other
    // programs' windows.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = x11Root(qt);
    if (xcb_connection_has_error(c) || x11Root(c) != root) {
        xcb_disconnect(c);
        return;
    }
    conn_ = c;
    root_ = root;
    self_ = static_cast<xcb_window_t>(window_->winId());
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootMask);
    // The manager's answers to our requests come as configure events on the
    // window itself.
    const uint32_t selfMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, self_, XCB_CW_EVENT_MASK, &selfMask);
    xcb_flush(c);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TopmostKeeper::readEvents);
    schedule();
}

void TopmostKeeper::readEvents()
{
    auto* c = static_cast<xcb_connection_t*>(conn_);
    if (!c)
        return;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        switch (ev->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (e->event == root_ && e->window != root_) {
                if (e->window == frame_)
                    moved_ = moved_ || pending_;
                else
                    changed(e->window);
                schedule();
            } else if (e->event == self_ && pending_) {
                answered();
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            changed(reinterpret_cast<xcb_map_notify_event_t*>(ev)->window);
            schedule();
            break;
        case XCB_CIRCULATE_NOTIFY:
            changed(reinterpret_cast<xcb_circulate_notify_event_t*>(ev)->window);
            schedule();
            break;
        case XCB_REPARENT_NOTIFY:
            // A window put back on the root lands on top; our own window in a
            // new frame has a new place.
            if (reinterpret_cast<xcb_reparent_notify_event_t*>(ev)->parent == root_
                || reinterpret_cast<xcb_reparent_notify_event_t*>(ev)->window == self_)
                schedule();
            break;
        default:
            break;
        }
        std::free(ev);
    }
    if (xcb_connection_has_error(c)) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
        xcb_disconnect(c);
        conn_ = nullptr;
    }
}

// A window that moved or changed may have left the manager's upper layer (a
// fullscreen window that lost the focus or left fullscreen): worth one more try.
void TopmostKeeper::changed(uint32_t window)
{
    for (auto* list : {&blockers_, &raisedAgainst_})
        list->erase(std::remove(list->begin(), list->end(), window), list->end());
}

void TopmostKeeper::answered()
{
    if (!pending_)
        return;
    pending_ = false;
    answerWait_->stop();
    if (!moved_) {
        // Nothing moved: the manager keeps those windows above this one.
        ++refusals_;
        blockers_ = raisedAgainst_;
    }
    qCDebug(lcTopmost) << "answered; moved" << moved_ << "blockers" << blockers_;
    schedule();
}

bool TopmostKeeper::reassert()
{
    auto* c = static_cast<xcb_connection_t*>(conn_);
    if (!c || pending_ || !window_->isVisible())
        return false;
    const xcb_window_t top = topLevelOf(c, self_, root_);
    if (top == XCB_WINDOW_NONE || top == root_)
        return false;
    frame_ = top;
    const std::vector<uint32_t> above = windowsAbove(c, root_, top);
    // Events that came in with the replies are not announced on the socket.
    readEvents();
    if (above.empty()) {
        blockers_.clear();
        return false;
    }
    if (std::includes(blockers_.begin(), blockers_.end(), above.begin(), above.end())) {
        qCDebug(lcTopmost) << "covered by" << above << "only: waiting";
        return false;
    }
    qCDebug(lcTopmost) << "covered by" << above << ": raising";

    // A stacking request with no sibling: the window manager puts the window
    // at the top of its layer and does not activate it.
    const uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, self_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    xcb_flush(c);
    lastRaise_.start();
    ++raises_;
    // Unmanaged, the request is carried out at once.
    if (top != self_) {
        pending_ = true;
        moved_ = false;
        raisedAgainst_ = above;
        answerWait_->start();
    }
    return true;
}

#else

TopmostKeeper::~TopmostKeeper() = default;
void TopmostKeeper::start() {}
void TopmostKeeper::readEvents() {}
void TopmostKeeper::answered() {}
void TopmostKeeper::changed(uint32_t) {}
bool TopmostKeeper::reassert() { return false; }

#endif

void TopmostKeeper::schedule()
{
    if (check_->isActive() || pending_)
        return;
    const qint64 since = lastRaise_.isValid() ? lastRaise_.elapsed() : kMinRaiseGapMs;
    check_->start(static_cast<int>(since >= kMinRaiseGapMs ? 0 : kMinRaiseGapMs - since));
}

} // namespace korrin
