#pragma once
// The viewer's picture of the remote screen, composed from the tiles of each FrameReady.
#include <cstdint>
#include <string>
#include <vector>

#include "net/frame_decode.h"

namespace tavro::netcli {

class Canvas {
  public:
    // Resizes (cleared to black) when the frame size changes, then copies every tile in.
    void apply(const DecodedFrame& frame);
    bool empty() const { return width_ == 0; }
    // Writes a PNG; false with `error` set when it cannot.
    bool write_png(const std::string& path, std::string& error) const;
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    std::vector<std::uint8_t> rgba_;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace tavro::netcli
