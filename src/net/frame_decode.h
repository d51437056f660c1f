#pragma once
// Viewer side: checks a received frame against fixed limits and decodes its JPEG tiles to
// RGBA on the network thread, so the GUI only copies pixels. A session's decoder keeps
// the pixel buffers of the frames the GUI has dropped for the next frames, and a few
// worker threads for frames of many tiles.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/worker_pool.h"
#include "net/frame_token.h"
#include "proto/src/peer_msg.h"

namespace tavro {

// Pixel buffers handed back by dropped frames, kept (up to a bound) for the next ones: a
// stream of frames then reuses memory it has already touched instead of mapping, zeroing
// and freeing it each time. Any thread gives back; the decoding thread takes.
class PixelPool {
  public:
    // Exactly `bytes` long; the contents are whatever the buffer held (the decoder writes
    // every byte).
    std::vector<std::uint8_t> take(std::size_t bytes);
    void give(std::vector<std::uint8_t> buffer);
    std::size_t held_bytes() const;

    static constexpr std::size_t kKeepBytes = 48u << 20;  // several 1920x1080 frames

  private:
    mutable std::mutex mu_;
    std::vector<std::vector<std::uint8_t>> free_;
    std::size_t held_ = 0;  // capacity of the buffers in free_
};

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
    // Where the tiles' buffers go back when the frame is dropped; none: they are freed.
    std::shared_ptr<PixelPool> pool;

    DecodedFrame() = default;
    DecodedFrame(DecodedFrame&&) noexcept = default;
    DecodedFrame& operator=(DecodedFrame&& o) noexcept;
    ~DecodedFrame() { give_back(); }

    // Drops the tiles, their buffers back to the pool (when there is one) for the frames
    // to come.
    void give_back();
};

// What decoding keeps from frame to frame for one session.
class FrameDecoder {
  public:
    FrameDecoder() : pool_(std::make_shared<PixelPool>()) {}
    const std::shared_ptr<PixelPool>& pool() const { return pool_; }
    // The workers for a frame of `tiles` tiles; null when it is decoded on this thread.
    WorkerPool* workers_for(std::size_t tiles);

    static constexpr std::size_t kWorkers = 4;        // the calling thread included
    static constexpr std::size_t kParallelTiles = 4;  // fewer are decoded in turn

  private:
    std::shared_ptr<PixelPool> pool_;
    std::unique_ptr<WorkerPool> workers_;  // made for the first frame that needs them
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
// frame is kept. With a decoder, into buffers from its pool and, for many tiles, on its
// workers too; without one, into fresh buffers on this thread.
std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height, std::span<const TileRef> tiles,
                                               FrameDecoder* decoder = nullptr);

// The same for the tiles of a received Frame message.
std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const proto::Tile> tiles,
                                               FrameDecoder* decoder = nullptr);

// Decodes one JPEG that must be exactly w x h pixels into RGBA. The header is read first, so
// a larger image is refused before any pixel is decoded; truncated or corrupt data and
// progressive images with an excessive number of scans are refused.
std::optional<std::vector<std::uint8_t>> decode_tile_rgba(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t w, std::uint32_t h);
// The same into `out`, which holds w * h * 4 bytes; false when refused.
bool decode_tile_into(std::span<const std::uint8_t> jpeg, std::uint32_t w, std::uint32_t h,
                      std::uint8_t* out);

}  // namespace tavro
