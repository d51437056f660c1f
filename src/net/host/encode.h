#pragma once
// JPEG tiles of a frame, encoded on up to 8 workers that live as long as the stream, and
// their packing into frame parts that stay within one peer message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"
#include "common/worker_pool.h"
#include "net/host/sink.h"
#include "net/host/tiles.h"
#include "platform/capture_frame.h"

namespace tavro::host {

struct TileJob {
    DirtyRect rect;
    std::uint8_t quality = 70;  // 45, 70 or 85
};

constexpr std::size_t kPartBudget = 786432;  // a part closes before a tile would pass it
constexpr std::size_t kTileLimit = 1048499;  // a larger JPEG fails the frame
constexpr std::size_t kPartOverhead = 32;
constexpr std::size_t kTileOverhead = 16;
constexpr std::size_t kMaxWorkers = 8;

// One TurboJPEG compressor; used by one thread at a time.
class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Baseline JFIF of the rectangle, 4:2:0 below quality 90. Errors: "rect out of
    // bounds", "jpeg: <encoder message>".
    Result<std::vector<std::uint8_t>> encode(const platform::CaptureFrame& frame,
                                             const DirtyRect& rect, std::uint8_t quality);

  private:
    void* tj_ = nullptr;
};

// Encodes jobs in job order, in parallel when there are at least 4 jobs and 2 threads.
// Keeps its workers, and one compressor for each, from call to call.
class TileEncoder {
  public:
    Result<std::vector<proto::Tile>> encode(const platform::CaptureFrame& frame,
                                            const std::vector<TileJob>& jobs, std::size_t threads);
    // Workers used by the last call (1 when it ran serially).
    std::size_t last_workers() const { return last_workers_; }

  private:
    JpegEncoder& handle(std::size_t i);
    std::vector<std::unique_ptr<JpegEncoder>> handles_;
    std::unique_ptr<WorkerPool> pool_;  // made for the first parallel call, grown if asked
    std::size_t pool_asked_ = 0;
    std::size_t last_workers_ = 0;
};

// Packs tiles, in order, into parts numbered from `seq` (wrapping). "tile too large" when a
// JPEG passes the tile limit.
Result<std::vector<proto::peer::Frame>> split_parts(std::vector<proto::Tile> tiles,
                                                    std::uint32_t seq, std::uint32_t width,
                                                    std::uint32_t height);

}  // namespace tavro::host
