#pragma once
// The host's mouse cursor on X11: position on the primary output, picture from XFixes.
// The cursor serial stands in for a cursor handle.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/x11_display.h"

namespace tavro::platform {

struct XCursorInfo {
    unsigned long serial = 0;
    int x = 0;  // relative to the primary output
    int y = 0;
    bool visible = false;  // the pointer is on this screen
};

// Straight (not premultiplied) RGBA, rows top to bottom.
struct XCursorPicture {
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
    // The picture of the cursor with this serial; nothing when the cursor shown now is
    // another one or cannot be read.
    std::optional<XCursorPicture> picture(unsigned long serial);

  private:
    XCursorReader() = default;
    void pump();
    std::unique_ptr<XConnection> conn_;
    int fixes_event_ = 0;
    int rr_event_ = -1;
    unsigned long serial_ = 0;
    OutputRect out_;
};

// Premultiplied BGRA (as XFixes hands it) to straight RGBA.
void unpremultiply_to_rgba(const std::uint8_t* bgra, std::size_t pixels, std::uint8_t* rgba);

}  // namespace tavro::platform
