#pragma once
// Screen grabbers on X11. "xshm" is the primary one: MIT-SHM reads of the primary output,
// woken by DAMAGE, cursor composed from XFixes; an unscaled screen is lent to the frame in
// place of a copy. "ximage" is the fallback that works on any server: a plain XGetImage
// and a CPU scale. Both hand out frames at most 1920 wide.
//
// Error texts: a screen size change or a lost connection of "xshm" begins with
// "access_lost" (worth a rebuild); anything else from "xshm" means it cannot serve here.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.h"
#include "common/wake_fd.h"
#include "platform/capture_frame.h"
#include "platform/x11_display.h"

namespace tavro::platform {

class XShmGrabber {
  public:
    // Refuses at once in a Wayland session unless TAVRO_DXGI_FORCE is set (any value).
    static Result<std::unique_ptr<XShmGrabber>> create();
    ~XShmGrabber();

    std::pair<std::uint32_t, std::uint32_t> size() const;
    Status grab(CaptureFrame& frame);
    // False (frame untouched) when neither screen nor cursor nor size changed.
    Result<bool> grab_changed(CaptureFrame& frame);
    const char* name() const { return "xshm"; }
    void set_cursor_overlay(bool on);
    // Sleeps until damage, a screen change, or (while the cursor is drawn) a pointer move
    // or new cursor is reported (Changed), or until woken or the deadline (Quiet).
    ChangeWait wait_change(std::chrono::steady_clock::time_point deadline, const WakeFd& wake);

    // How long one grab waits for damage, in ms.
    static constexpr int kWaitMs = 12;

    struct Impl;

  private:
    explicit XShmGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class XImageGrabber {
  public:
    // "no screen" when no display or no primary output can be found.
    static Result<std::unique_ptr<XImageGrabber>> create(bool baseline);
    ~XImageGrabber();

    std::pair<std::uint32_t, std::uint32_t> size() const { return {out_w_, out_h_}; }
    Status grab(CaptureFrame& frame);
    // Never reports an unchanged screen.
    Result<bool> grab_changed(CaptureFrame& frame);
    const char* name() const { return "ximage"; }
    void set_cursor_overlay(bool on) { cursor_overlay_ = on; }

  private:
    XImageGrabber() = default;
    std::unique_ptr<XConnection> conn_;
    bool baseline_ = false;
    bool have_fixes_ = false;
    std::uint32_t out_w_ = 0;
    std::uint32_t out_h_ = 0;
    bool cursor_overlay_ = true;
};

// One fallback grab of the current screen, judged by is_blank_frame; false when it fails.
bool ximage_screen_is_blank();

// The XFixes cursor as a premultiplied BGRA picture (1..512 a side), or nothing.
// `serial` receives the cursor serial; (x, y) the pointer's root position.
struct XFixesCursor {
    PremulCursor picture;
    unsigned long serial = 0;
    int x = 0;
    int y = 0;
};
std::optional<XFixesCursor> xfixes_cursor(Display* dpy);

}  // namespace tavro::platform
