/*
 * Compresses rectangles of a captured 4-byte-per-pixel frame to JPEG and packs the resulting tiles
 * into numbered frame parts. TileEncoder::encode runs the jobs on the calling thread or lets pool
 * workers draw job indexes from a shared counter; either way the tiles come back in job order and
 * one failed job fails the call. Worker w uses only handles_[w], so no compressor is shared
 * between threads. split_parts then moves the finished tiles into parts without copying their JPEG
 * data.
 */
#include "net/host/encode.h"

#include <turbojpeg.h>

#include <atomic>
#include <optional>
#include <string>
#include <variant>

namespace tavro::host {

// A failed tjInitCompress leaves tj_ null; the constructor does not report it, encode does on its
// first use.
JpegEncoder::JpegEncoder() : tj_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (tj_) tjDestroy(static_cast<tjhandle>(tj_));
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(const platform::CaptureFrame& frame,
                                                      const DirtyRect& r, std::uint8_t quality) {
    // The sums are done in 64 bits so that a large x or y cannot wrap round and pass. The byte
    // count matters because the rows are taken to be exactly width * 4 bytes apart.
    if (r.width == 0 || r.width > 65535 || r.height == 0 || r.height > 65535 ||
        std::uint64_t(r.x) + r.width > frame.width ||
        std::uint64_t(r.y) + r.height > frame.height ||
        frame.bytes() < std::size_t(frame.width) * frame.height * 4)
        return err("rect out of bounds");
    if (!tj_) return err(std::string("jpeg: ") + tjGetErrorStr2(nullptr));
    auto* tj = static_cast<tjhandle>(tj_);
    // For a frame 1920 wide and a rectangle at x 64, y 2 this is (2 * 1920 + 64) * 4 = 15616 bytes
    // in.
    const std::uint8_t* src = frame.pixels() + (std::size_t(r.y) * frame.width + r.x) * 4;
    // Starting from null makes TurboJPEG allocate the buffer itself, so it has to go back through
    // tjFree on success and on failure.
    unsigned char* out = nullptr;
    unsigned long out_len = 0;
    // The encoder reads the rows in place through the frame's pitch: no copy needed.
    const int rc =
        tjCompress2(tj, src, int(r.width), int(frame.width) * 4, int(r.height), TJPF_BGRX, &out,
                    &out_len, quality < 90 ? TJSAMP_420 : TJSAMP_444, quality, 0);
    if (rc != 0) {
        std::string msg = std::string("jpeg: ") + tjGetErrorStr2(tj);
        if (out) tjFree(out);
        return err(std::move(msg));
    }
    std::vector<std::uint8_t> jpeg(out, out + out_len);
    tjFree(out);
    return jpeg;
}

// The vector holds pointers, so references handed out earlier stay valid when it grows. Growing is
// not synchronized: call this only while no worker is running.
JpegEncoder& TileEncoder::handle(std::size_t i) {
    while (handles_.size() <= i) handles_.push_back(std::make_unique<JpegEncoder>());
    return *handles_[i];
}

namespace {

using Slot = std::variant<std::monostate, proto::Tile, std::string>;

proto::Tile make_tile(const DirtyRect& r, std::vector<std::uint8_t> jpeg) {
    return proto::Tile{std::uint16_t(r.x), std::uint16_t(r.y), std::uint16_t(r.width),
                       std::uint16_t(r.height), std::move(jpeg)};
}

}  // namespace

Result<std::vector<proto::Tile>> TileEncoder::encode(const platform::CaptureFrame& frame,
                                                     const std::vector<TileJob>& jobs,
                                                     std::size_t threads) {
    const std::size_t n = std::min(threads, jobs.size());
    std::vector<proto::Tile> tiles;
    tiles.reserve(jobs.size());
    // Three jobs run serially even with 8 threads; four jobs with 2 threads go to the pool. No
    // jobs or zero threads also land here, and no jobs gives an empty result.
    if (n < 2 || jobs.size() < 4) {
        last_workers_ = 1;
        JpegEncoder& enc = handle(0);
        for (const TileJob& j : jobs) {
            auto r = enc.encode(frame, j.rect, j.quality);
            if (!r.ok()) return Error{r.error()};
            tiles.push_back(make_tile(j.rect, std::move(*r)));
        }
        return tiles;
    }
    const std::size_t want = std::min(n, kMaxWorkers);
    // Compared with the number asked for, not with the pool's size, so a pool that came up smaller
    // than requested is not rebuilt on each call. A smaller request reuses the larger pool.
    if (!pool_ || pool_asked_ < want) {
        pool_.reset();
        pool_ = std::make_unique<WorkerPool>(want, "tavro-encode");
        pool_asked_ = want;
    }
    const std::size_t workers = std::min(want, pool_->size());
    last_workers_ = workers;
    // Made here, before the workers start, because they index handles_ directly and must not see
    // it grow.
    for (std::size_t i = 0; i < workers; ++i) handle(i);
    std::vector<Slot> slots(jobs.size());
    std::atomic<std::size_t> next{0};
    // Every worker writes only the slots of the jobs it took.
    const bool broke = !pool_->run(workers, [&](std::size_t w) {
        JpegEncoder& enc = *handles_[w];
        for (;;) {
            // Each index goes to exactly one worker, and a worker with quick jobs simply takes
            // more. Each worker stops at its first index past the end.
            const std::size_t i = next.fetch_add(1);
            if (i >= jobs.size()) break;
            auto r = enc.encode(frame, jobs[i].rect, jobs[i].quality);
            if (r.ok())
                slots[i] = make_tile(jobs[i].rect, std::move(*r));
            else
                slots[i] = r.error();
        }
    });
    // The slots, the counter and the lambda live on this stack frame, so run must not return while
    // a worker still uses them.
    if (broke) return err("encode thread panicked");
    // Read in job order, so the error returned is that of the earliest failing job, whichever
    // worker failed first.
    for (Slot& s : slots) {
        if (std::holds_alternative<std::monostate>(s)) return err("missing tile");
        if (auto* e = std::get_if<std::string>(&s)) return err(*e);
        tiles.push_back(std::move(std::get<proto::Tile>(s)));
    }
    return tiles;
}

Result<std::vector<proto::peer::Frame>> split_parts(std::vector<proto::Tile> tiles,
                                                    std::uint32_t seq, std::uint32_t width,
                                                    std::uint32_t height) {
    std::vector<proto::peer::Frame> parts;
    proto::peer::Frame cur{seq, width, height, {}};
    std::size_t size = kPartOverhead;
    for (proto::Tile& t : tiles) {
        const std::size_t len = t.jpeg.size();
        if (len > kTileLimit) return err("tile too large");
        // Two JPEGs of 400000 bytes: the first brings the size to 32 + 400016 = 400048, the second
        // would make it 800064, over 786432, so it opens a new part. A tile over the budget but
        // within kTileLimit still goes out, alone, since an empty part is never closed.
        if (!cur.tiles.empty() && size + len + kTileOverhead > kPartBudget) {
            parts.push_back(std::move(cur));
            ++seq;
            cur = proto::peer::Frame{seq, width, height, {}};
            size = kPartOverhead;
        }
        cur.tiles.push_back(std::move(t));
        size += len + kTileOverhead;
    }
    // No tiles gives no parts; a Frame without tiles would be read as a heartbeat.
    if (!cur.tiles.empty()) parts.push_back(std::move(cur));
    return parts;
}

}  // namespace tavro::host
