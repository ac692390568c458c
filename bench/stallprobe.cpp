// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Measures how long a Qt program's event loop is kept from running, from
// outside: it sends the program's window a _NET_WM_PING every few
// milliseconds and times the answer, which Qt sends from its main thread.
// A ping that waits is a stall. Runs until SIGTERM or SIGINT, then prints
//   pings=N median_ms=M p99_ms=P max_ms=X
// and the five longest answers with their times from the start.
//
//   stallprobe WINDOW_ID [INTERVAL_MS]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stop = 0;
void onSignal(int) { stop = 1; }

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stallprobe WINDOW_ID [INTERVAL_MS]\n");
        return 2;
    }
    const xcb_window_t win = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int interval = argc > 2 ? std::atoi(argv[2]) : 5;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The answer goes to the root window for the window manager (Qt sends it
    // to those who listen for structure changes there); we listen there too.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    struct Sample { double at, ms; };
    std::vector<Sample> samples;
    // Our own stamps stay clear of the window manager's server times.
    uint32_t stamp = 0xF0000000u;
    const int fd = xcb_get_file_descriptor(c);
    while (!stop) {
        ++stamp;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = win;
        ev.type = protocols;
        ev.data.data32[0] = ping;
        ev.data.data32[1] = stamp;
        ev.data.data32[2] = win;
        const auto sent = clock::now();
        xcb_send_event(c, 0, win, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        bool answered = false;
        while (!answered && !stop) {
            xcb_generic_event_t* e;
            while ((e = xcb_poll_for_event(c))) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == stamp)
                        answered = true;
                }
                std::free(e);
            }
            if (xcb_connection_has_error(c))
                return 1;
            if (!answered) {
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, 100);
            }
        }
        if (!answered)
            break;
        const auto now = clock::now();
        samples.push_back({ms(sent - start) / 1000.0, ms(now - sent)});
        pollfd none{-1, 0, 0};
        poll(&none, 0, interval);
    }
    if (samples.empty())
        return 1;
    std::vector<double> v;
    for (const Sample& s : samples)
        v.push_back(s.ms);
    std::sort(v.begin(), v.end());
    std::printf("pings=%zu median_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", v.size(), v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back());
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms > b.ms; });
    for (size_t i = 0; i < std::min<size_t>(5, samples.size()); ++i)
        std::printf("stall at=%.3fs ms=%.2f\n", samples[i].at, samples[i].ms);
    return 0;
}
