// tavro-key-probe: the input round trip of gui_session.sh. Presses a key on the viewer's X
// display (XTest, as xdotool does, but without a process start inside the measured time)
// and waits for the key to arrive on the host's display, where the host's tavro injects it.
// One process holds both displays so both ends read one monotonic clock. Arrival is seen
// through XInput2 raw key events on the host's root window, which come whatever window has
// the focus there. Each press is released and the release awaited, so no key stays held.
//
// Usage: tavro-key-probe SEND_DISPLAY WATCH_DISPLAY [KEYS] [WARM_UP]
// Prints "key N ms" per key, then "keys sent=N seen=M median_ms=X p95_ms=Y".
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 2000;  // a key not seen by then counts as lost

double mono_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void sleep_ms(double ms) {
    timespec t{};
    t.tv_sec = time_t(ms / 1e3);
    t.tv_nsec = long((ms - double(t.tv_sec) * 1e3) * 1e6);
    nanosleep(&t, nullptr);
}

// The raw key events on the watched display.
class Watch {
  public:
    Watch(Display* d, int opcode) : d_(d), opcode_(opcode) {}

    // Drops what came before a key is sent.
    void drain() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
    }

    // The monotonic time the next event of `type` was read, or a negative number when none
    // came within kWaitMs.
    double wait_for(int type) {
        const double deadline = mono_ms() + kWaitMs;
        for (;;) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != GenericEvent || e.xcookie.extension != opcode_) continue;
                if (!XGetEventData(d_, &e.xcookie)) continue;
                const int ev = e.xcookie.evtype;
                XFreeEventData(d_, &e.xcookie);
                if (ev == type) return mono_ms();
            }
            const double left = deadline - mono_ms();
            if (left <= 0) return -1;
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            poll(&p, 1, int(left) + 1);
        }
    }

  private:
    Display* d_;
    int opcode_;
};

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const std::size_t lo = std::size_t(pos);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: tavro-key-probe SEND_DISPLAY WATCH_DISPLAY [KEYS] [WARM_UP]\n");
        return 2;
    }
    const int keys = argc > 3 ? std::atoi(argv[3]) : 30;
    const int warm = argc > 4 ? std::atoi(argv[4]) : 3;
    Display* send = XOpenDisplay(argv[1]);
    Display* watch = XOpenDisplay(argv[2]);
    if (!send || !watch) {
        std::fprintf(stderr, "tavro-key-probe: cannot open display \"%s\"\n",
                     send ? argv[2] : argv[1]);
        return 1;
    }
    int ev = 0, er = 0, major = 0, minor = 0, opcode = 0;
    if (!XTestQueryExtension(send, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "tavro-key-probe: display \"%s\" has no XTEST\n", argv[1]);
        return 1;
    }
    major = 2;
    minor = 2;  // from 2.1 on, raw events come to every client that asks, grab or not
    if (!XQueryExtension(watch, "XInputExtension", &opcode, &ev, &er) ||
        XIQueryVersion(watch, &major, &minor) != Success) {
        std::fprintf(stderr, "tavro-key-probe: display \"%s\" has no XInput 2.2\n", argv[2]);
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(watch, DefaultRootWindow(watch), &mask, 1);
    XSync(watch, False);
    const KeyCode code = XKeysymToKeycode(send, XK_a);
    Watch w(watch, opcode);

    std::vector<double> rtt;
    unsigned seed = 12345;
    int sent = 0;
    for (int i = 0; i < warm + keys; ++i) {
        // 150-250 ms apart, off the beat of the 30 Hz frames.
        seed = seed * 1103515245u + 12345u;
        sleep_ms(150 + double((seed >> 16) % 100));
        w.drain();
        const double t0 = mono_ms();
        XTestFakeKeyEvent(send, code, True, CurrentTime);
        XFlush(send);
        const double t1 = w.wait_for(XI_RawKeyPress);
        XTestFakeKeyEvent(send, code, False, CurrentTime);
        XFlush(send);
        (void)w.wait_for(XI_RawKeyRelease);
        if (i < warm) continue;
        ++sent;
        if (t1 < 0) {
            std::printf("key %d lost\n", sent);
            continue;
        }
        rtt.push_back(t1 - t0);
        std::printf("key %d %.2f\n", sent, t1 - t0);
        std::fflush(stdout);
    }
    std::string med = "-", p95 = "-";
    if (!rtt.empty()) {
        char b[32];
        std::snprintf(b, sizeof b, "%.1f", percentile(rtt, 0.5));
        med = b;
        std::snprintf(b, sizeof b, "%.1f", percentile(rtt, 0.95));
        p95 = b;
    }
    std::printf("keys sent=%d seen=%zu median_ms=%s p95_ms=%s\n", sent, rtt.size(), med.c_str(),
                p95.c_str());
    XCloseDisplay(send);
    XCloseDisplay(watch);
    return rtt.empty() ? 1 : 0;
}
