#pragma once
// Synthetic input on X11 through XTest. Positions are fractions 0..65535 of the primary
// output, whose rectangle is kept and read again only when RandR reports a screen change,
// so a move costs one request; buttons and keys are X button numbers and X keycodes.
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "platform/x11_display.h"

namespace tavro::platform {

class XTestInput {
  public:
    static Result<std::unique_ptr<XTestInput>> open();
    ~XTestInput();

    void move_to(std::uint16_t fx, std::uint16_t fy);
    void button(unsigned x_button, bool pressed);
    void key(unsigned x_keycode, bool pressed);
    // Sends what is queued to the server.
    void flush();
    // Requests this connection has made so far (XNextRequest), for tests and benchmarks.
    unsigned long requests() const;

  private:
    XTestInput() = default;
    void pump();
    std::unique_ptr<XConnection> conn_;
    int rr_event_ = -1;
    OutputRect out_;
};

}  // namespace tavro::platform
