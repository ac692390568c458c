// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Starts a program and reports the time from its exec until a window titled
// TITLE is mapped, then its peak resident memory once it has settled.
//   startwatch TITLE SETTLE_MS TIMEOUT_MS PROGRAM [ARGS...]
// prints "startup_ms=N hwm_kb=N" and ends the program. Events from the X
// server, not polling, so the figure does not depend on a polling interval.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

struct X {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t netName, utf8;
    std::string title;

    bool titled(xcb_window_t w) const
    {
        for (const auto& [prop, type] : {std::pair{netName, utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 256), nullptr);
            if (!r)
                continue;
            const std::string v(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
            free(r);
            if (v == title)
                return true;
        }
        return false;
    }
    bool viewable(xcb_window_t w) const
    {
        xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return v;
    }
    // Top-level windows and, below a window manager's frames, their clients.
    bool find(xcb_window_t parent, int depth) const
    {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
        if (!r)
            return false;
        const xcb_window_t* kids = xcb_query_tree_children(r);
        bool found = false;
        for (int i = 0; i < xcb_query_tree_children_length(r) && !found; ++i)
            found = viewable(kids[i]) && (titled(kids[i]) || (depth < 2 && find(kids[i], depth + 1)));
        free(r);
        return found;
    }
};

long peakKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: startwatch TITLE SETTLE_MS TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    X x{};
    x.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "startwatch: no X display\n");
        return 2;
    }
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    x.netName = atom(x.c, "_NET_WM_NAME");
    x.utf8 = atom(x.c, "UTF8_STRING");
    x.title = argv[1];
    const int settleMs = std::atoi(argv[2]), timeoutMs = std::atoi(argv[3]);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.c);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    // A map of the frame around the window, or of the window itself, shows on
    // the root.
    pollfd p{xcb_get_file_descriptor(x.c), POLLIN, 0};
    double shown = -1;
    bool looking = false;
    while (shown < 0) {
        if (nowMs() - start > timeoutMs || waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "startwatch: no window \"%s\"\n", argv[1]);
            stop(pid);
            return 1;
        }
        // After the first map, keep looking briefly: a client inside a frame
        // may become viewable after the frame's own map.
        poll(&p, 1, looking ? 2 : 50);
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
            looking = looking || (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            free(e);
        }
        if (looking && x.find(x.root, 0))
            shown = nowMs();
    }
    usleep(useconds_t(settleMs) * 1000);
    std::printf("startup_ms=%.1f hwm_kb=%ld\n", shown - start, peakKb(pid));
    stop(pid);
    return 0;
}
