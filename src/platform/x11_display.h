#pragma once
// Xlib from several threads: x11_init() once before any other Xlib call, then one
// XConnection per thread. Protocol errors are recorded for the thread that caused them;
// a dead X server marks its connection dead instead of ending the process.
//
// No X header here: Xlib defines macros named Status (and CursorShape, None, Bool) that
// clash with ours. Sources include their X headers first, then "#undef Status", then ours.
#include <memory>

#include "common/result.h"

typedef struct _XDisplay Display;

namespace tavro::platform {

// XInitThreads and the process-wide error handlers; safe to call many times.
void x11_init();

class XConnection {
  public:
    // Opens the display named by DISPLAY (or `name`); error text when it cannot.
    static Result<std::unique_ptr<XConnection>> open(const char* name = nullptr);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* get() const { return dpy_; }
    unsigned long root() const;
    // True once the connection to the server broke; every later call fails.
    bool dead() const { return dead_; }

  private:
    XConnection() = default;
    static void on_io_exit(Display*, void* self);
    Display* dpy_ = nullptr;
    bool dead_ = false;
};

// Collects protocol errors of this thread from construction on.
class XErrorTrap {
  public:
    XErrorTrap();
    // XSync, then the first error code seen since construction (0: none).
    int sync(Display* dpy);
    int code() const;
};

// The area of the screen we serve: the RandR primary output, else the CRTC at 0,0,
// else (no RandR) the whole root window. Zero size when nothing qualifies.
struct OutputRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const OutputRect&) const = default;
};
OutputRect primary_output_rect(Display* dpy);

// XInput 2 raw motion of the master pointers, selected (or dropped) on the root window:
// the one event that comes for every device move wherever the pointer is (warps by other
// clients excepted). The extension's opcode, to tell its events apart, or -1 without it.
int select_raw_motion(Display* dpy, bool on);

}  // namespace tavro::platform
