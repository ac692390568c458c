#include "topmost.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef KORRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace korrin {

namespace {
// Two restacks of our own are at least this far apart, so two programs that
// both insist on being on top take turns instead of spinning.
constexpr qint64 kMinRaiseGapMs = 10;
} // namespace

TopmostKeeper::TopmostKeeper(QWidget* window, QTimer* check)
    : QObject(window), window_(window), check_(check)
{
    setObjectName(QStringLiteral("topmostKeeper"));
    check_->setSingleShot(true);
    connect(check_, &QTimer::timeout, this, [this] { reassert(); });
}

TopmostKeeper::~TopmostKeeper()
{
    if (started_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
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

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    Reply r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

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
} // namespace

void TopmostKeeper::start()
{
    if (started_ || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    started_ = true;
    conn_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    stackingAtom_ = internAtom(c, "_NET_CLIENT_LIST_STACKING");

    // Add to what this connection already selects on the root, never replace it.
    Reply attrs(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr));
    const uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY
        | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
    schedule();
}

bool TopmostKeeper::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    switch (ev->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        if (e->event != root_ || e->window == root_)
            return false;
        schedule();
        // Only this keeper asked for the root's children; the toolkit would
        // take a root ConfigureNotify for a change of the screens.
        return true;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<xcb_map_notify_event_t*>(ev)->event != root_)
            return false;
        schedule();
        return true;
    case XCB_CIRCULATE_NOTIFY:
        if (reinterpret_cast<xcb_circulate_notify_event_t*>(ev)->event != root_)
            return false;
        schedule();
        return true;
    case XCB_CREATE_NOTIFY:
        return reinterpret_cast<xcb_create_notify_event_t*>(ev)->parent == root_;
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->event == root_;
    case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->event == root_;
    case XCB_REPARENT_NOTIFY:
        return reinterpret_cast<xcb_reparent_notify_event_t*>(ev)->event == root_;
    case XCB_GRAVITY_NOTIFY:
        return reinterpret_cast<xcb_gravity_notify_event_t*>(ev)->event == root_;
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (e->window == root_ && e->atom == stackingAtom_)
            schedule();
        return false;
    }
    default:
        return false;
    }
}

bool TopmostKeeper::reassert()
{
    auto* c = static_cast<xcb_connection_t*>(conn_);
    if (!c || !window_->isVisible())
        return false;
    const xcb_window_t self = static_cast<xcb_window_t>(window_->winId());
    const xcb_window_t top = topLevelOf(c, self, root_);
    if (top == XCB_WINDOW_NONE || top == root_)
        return false;

    Reply tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.p); // bottom to top
    const int n = xcb_query_tree_children_length(tree.p);
    int at = n - 1;
    while (at >= 0 && children[at] != top)
        --at;
    if (at < 0)
        return false;

    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = at + 1; i < n; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    bool covered = false;
    for (const auto& ck : cookies) {
        Reply a(xcb_get_window_attributes_reply(c, ck, nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect
            && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            covered = true;
    }
    if (!covered)
        return false;

    // A stacking request with no sibling: the window manager puts the window
    // at the top of its layer and does not activate it.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, self, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
    lastRaise_.start();
    ++raises_;
    return true;
}

#else

void TopmostKeeper::start() {}
bool TopmostKeeper::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
bool TopmostKeeper::reassert() { return false; }

#endif

void TopmostKeeper::schedule()
{
    if (check_->isActive())
        return;
    const qint64 since = lastRaise_.isValid() ? lastRaise_.elapsed() : kMinRaiseGapMs;
    check_->start(static_cast<int>(since >= kMinRaiseGapMs ? 0 : kMinRaiseGapMs - since));
}

} // namespace korrin
