#pragma once
// The host's mouse cursor on X11: position on the primary output, picture from XFixes.
// The cursor serial stands in for a cursor handle. Cursor changes come as XFixes notices,
// pointer moves as XInput 2 raw motion, so a reader can sleep until either happens.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/wake_fd.h"
#include "platform/x11_display.h"

namespace tavro::platform {

struct XCursorInfo {
    unsigned long serial = 0;
    int x = 0;  // relative to the primary output
    int y = 0;
    bool visible = false;    // a cursor is shown (serial not 0)
    bool on_screen = false;  // the pointer is on this X screen; x and y mean nothing if not
};

// Straight (not premultiplied) RGBA, rows top to bottom.
struct XCursorPicture {
    unsigned long serial = 0;  // the cursor this is the picture of
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
};

class XCursorReader {
  public:
    static Result<std::unique_ptr<XCursorReader>> open();
    ~XCursorReader();

    XCursorInfo info();
    // Primary output size; (0, 0) when there is none or the server is gone.
    std::pair<int, int> screen_size();
    // The picture of the cursor shown now, under the serial the server gives with it
    // (newer than the last info() when the cursor changed since); nothing when it cannot
    // be read.
    std::optional<XCursorPicture> picture();

    enum Event : unsigned { kCursor = 1, kMotion = 2, kScreen = 4 };
    // Sleeps until the cursor or the screen changes or the pointer moves (the kinds seen,
    // also for what was already queued), or until woken or the deadline (0).
    unsigned wait(std::chrono::steady_clock::time_point deadline, const WakeFd& wake);

  private:
    XCursorReader() = default;
    unsigned pump();
    std::unique_ptr<XConnection> conn_;
    int fixes_event_ = 0;
    int rr_event_ = -1;
    int xi_opcode_ = -1;
    unsigned long serial_ = 0;
    OutputRect out_;
};

// Premultiplied BGRA (as XFixes hands it) to straight RGBA.
void unpremultiply_to_rgba(const std::uint8_t* bgra, std::size_t pixels, std::uint8_t* rgba);

}  // namespace tavro::platform
