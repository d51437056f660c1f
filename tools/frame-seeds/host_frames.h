#pragma once
// Frames as a host sends them, for tests and fuzz seeds: a screen picture diffed in 64x64
// tiles, encoded by the host's own JPEG encoder and split into messages, the way the
// capture thread does it.
#include <cstdint>
#include <vector>

#include "net/host/encode.h"
#include "net/host/tiles.h"
#include "platform/capture_frame.h"
#include "proto/src/peer_msg.h"

namespace tavro::testing {

// A width x height BGRA picture that looks like a desktop to the encoder: a gradient
// with windows of fine, text-like detail; `seed` moves the windows and changes the detail.
platform::CaptureFrame screen_picture(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t seed);

// One host's encoder state: the tile diff, the encoder and the next sequence number.
class HostFrames {
  public:
    // The messages of the next frame of `picture`: the tiles that changed since the last
    // one (all of them for the first, or after a change of size), at `quality`.
    std::vector<proto::peer::Frame> next(const platform::CaptureFrame& picture,
                                         std::uint8_t quality = 70);

  private:
    host::TileDiff diff_;
    host::TileEncoder encoder_;
    std::uint32_t seq_ = 1;
};

}  // namespace tavro::testing
