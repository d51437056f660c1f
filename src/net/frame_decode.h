#pragma once
// Viewer side: checks a received frame against fixed limits and decodes its JPEG tiles to
// RGBA on the network thread, so the GUI only copies pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/frame_token.h"
#include "proto/src/peer_msg.h"

namespace tavro {

struct DecodedTile {
    std::vector<std::uint8_t> rgba;  // w * h * 4 bytes, rows top to bottom, alpha 255
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

struct DecodedFrame {
    std::vector<DecodedTile> tiles;  // in message order; later tiles overwrite earlier ones
    FrameTokenRef token;             // empty here; the session puts its reference in
    std::uint32_t seq = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t decode_us = 0;
};

// One tile as received: a rectangle of the frame and its JPEG bytes (not owned).
struct TileRef {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    std::span<const std::uint8_t> jpeg;
};

inline constexpr std::uint32_t kMaxFrameSide = 8192;
inline constexpr std::uint64_t kMaxFramePixels = 16'777'216;
inline constexpr std::size_t kMaxFrameTiles = 4096;

// True for a frame size the viewer takes: each side 1..8192, at most 16,777,216 pixels.
bool frame_size_ok(std::uint32_t width, std::uint32_t height);

// Decodes a whole frame, or refuses it (nullopt) when any rule breaks; nothing of a refused
// frame is kept. Uses this thread's own decoder.
std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const TileRef> tiles);

// The same for the tiles of a received Frame message.
std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const proto::Tile> tiles);

// Decodes one JPEG that must be exactly w x h pixels into RGBA. The header is read first, so
// a larger image is refused before any pixel is decoded; truncated or corrupt data and
// progressive images with an excessive number of scans are refused.
std::optional<std::vector<std::uint8_t>> decode_tile_rgba(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t w, std::uint32_t h);

}  // namespace tavro
