/*
 * Turns the JPEG tiles of one frame into RGBA buffers, all or nothing. decode_frame_tiles first
 * checks sizes, bounds and total area, then takes a buffer per tile and decodes in turn or on a
 * FrameDecoder's workers. Each decoding thread has its own TurboJPEG handle. Buffers circulate:
 * PixelPool hands them out, the DecodedFrame owns them, and its destructor or move assignment
 * gives them back, also when a frame is refused halfway.
 */
#include "net/frame_decode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace tavro {

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// TurboJPEG handles are not thread-safe; each thread that decodes keeps its own. A handle
// that refused an image is thrown away: TurboJPEG leaves the decoder of a failed header
// read mid-stream, and every later image on that handle would fail too.
thread_local TjHandle t_decoder;

// A failed init leaves the handle null; decode_tile_into then refuses the tile, and the next call
// tries again.
tjhandle thread_decoder() {
    if (!t_decoder) t_decoder.reset(tjInitDecompress());
    return t_decoder.get();
}

bool decode_with(tjhandle tj, std::span<const std::uint8_t> jpeg, std::uint32_t w, std::uint32_t h,
                 std::uint8_t* out) {
    int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &jw, &jh,
                            &subsamp, &colorspace) != 0)
        return false;
    // Bigger than the rectangle is refused before decoding; smaller could never match.
    if (jw <= 0 || jh <= 0 || static_cast<std::uint32_t>(jw) != w ||
        static_cast<std::uint32_t>(jh) != h)
        return false;
    // Stopping on warnings makes damaged data fail instead of yielding a partly written tile,
    // which in a reused buffer would show pixels of an older frame.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    return tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out,
                         static_cast<int>(w), static_cast<int>(w * 4), static_cast<int>(h),
                         TJPF_RGBA, flags) == 0;
}

}  // namespace

std::vector<std::uint8_t> PixelPool::take(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lk(mu_);
        // The same size first (nothing to do), else the smallest that holds it.
        auto best = free_.end();
        // For 100 bytes, with free buffers of capacity 400 and 200 and neither sized 100, the one
        // of 200 is taken. If none is large enough, out stays empty and the resize below
        // allocates.
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->capacity() < bytes) continue;
            if (it->size() == bytes) {
                best = it;
                break;
            }
            if (best == free_.end() || it->capacity() < best->capacity()) best = it;
        }
        if (best != free_.end()) {
            // Counted by capacity, as in give, so that held_ matches the buffers in free_.
            held_ -= best->capacity();
            out = std::move(*best);
            *best = std::move(free_.back());
            free_.pop_back();
        }
    }
    // Growing within the capacity zeroes only the bytes past the old size.
    out.resize(bytes);
    return out;
}

void PixelPool::give(std::vector<std::uint8_t> buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard lk(mu_);
    // A 1920x1080 RGBA buffer has 8,294,400 bytes, so six fit within the 50,331,648 allowed and a
    // seventh is freed.
    if (held_ + buffer.capacity() > kKeepBytes) return;  // freed on the way out
    held_ += buffer.capacity();
    free_.push_back(std::move(buffer));
}

std::size_t PixelPool::held_bytes() const {
    std::lock_guard lk(mu_);
    return held_;
}

DecodedFrame& DecodedFrame::operator=(DecodedFrame&& o) noexcept {
    if (this != &o) {
        // Must come before pool is replaced, so that the old tiles return to the pool they were
        // taken from. The moved-from frame ends with a null pool, which makes its own give_back do
        // nothing.
        give_back();
        tiles = std::move(o.tiles);
        token = std::move(o.token);
        seq = o.seq;
        width = o.width;
        height = o.height;
        decode_us = o.decode_us;
        pool = std::move(o.pool);
    }
    return *this;
}

void DecodedFrame::give_back() {
    if (!pool) return;
    for (DecodedTile& t : tiles) pool->give(std::move(t.rgba));
    tiles.clear();
}

// Three tiles give null, four make the pool, which is then kept for later frames. A pool of one
// thread also gives null, since it would gain nothing over decoding in turn.
WorkerPool* FrameDecoder::workers_for(std::size_t tiles) {
    if (tiles < kParallelTiles) return nullptr;
    if (!workers_) workers_ = std::make_unique<WorkerPool>(kWorkers, "tavro-decode");
    return workers_->size() > 1 ? workers_.get() : nullptr;
}

bool frame_size_ok(std::uint32_t width, std::uint32_t height) {
    // 4096 x 4096 is exactly the pixel limit and passes; 8192 x 8192 passes the side limits but
    // not this one.
    return width >= 1 && width <= kMaxFrameSide && height >= 1 && height <= kMaxFrameSide &&
           std::uint64_t{width} * height <= kMaxFramePixels;
}

bool decode_tile_into(std::span<const std::uint8_t> jpeg, std::uint32_t w, std::uint32_t h,
                      std::uint8_t* out) {
    if (jpeg.empty() || w == 0 || h == 0 || w > kMaxFrameSide || h > kMaxFrameSide) return false;
    tjhandle tj = thread_decoder();
    if (!tj) return false;
    if (decode_with(tj, jpeg, w, h, out)) return true;
    t_decoder.reset();  // the next image gets a fresh handle
    return false;
}

std::optional<std::vector<std::uint8_t>> decode_tile_rgba(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t w, std::uint32_t h) {
    // Checked before the allocation, which these limits keep to at most 268,435,456 bytes.
    if (w == 0 || h == 0 || w > kMaxFrameSide || h > kMaxFrameSide) return std::nullopt;
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    if (!decode_tile_into(jpeg, w, h, rgba.data())) return std::nullopt;
    return rgba;
}

std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height, std::span<const TileRef> tiles,
                                               FrameDecoder* decoder) {
    const auto start = std::chrono::steady_clock::now();
    if (!frame_size_ok(width, height)) return std::nullopt;
    if (tiles.size() > kMaxFrameTiles) return std::nullopt;
    // Every rule that needs no decoding first, in order: a refused frame decodes nothing.
    std::uint64_t budget = 2ull * width * height;
    // Tiles may overlap, but their areas together may not exceed twice the frame's. A 100 x 100
    // frame has a budget of 20,000 pixels: two full-size tiles use it up, and a further 1 x 1 tile
    // refuses the frame.
    for (const TileRef& t : tiles) {
        const std::uint32_t x = t.x, y = t.y, w = t.w, h = t.h;
        if (w == 0 || h == 0 || x + w > width || y + h > height) return std::nullopt;
        const std::uint64_t area = std::uint64_t{w} * h;
        if (area > budget) return std::nullopt;
        budget -= area;
    }
    DecodedFrame out;
    out.seq = seq;
    out.width = width;
    out.height = height;
    // Set before any buffer is taken, so that each return below hands the buffers back.
    if (decoder) out.pool = decoder->pool();
    out.tiles.reserve(tiles.size());
    for (const TileRef& t : tiles) {
        const std::size_t bytes = std::size_t{t.w} * t.h * 4;
        out.tiles.push_back(
            DecodedTile{out.pool ? out.pool->take(bytes) : std::vector<std::uint8_t>(bytes), t.x,
                        t.y, t.w, t.h});
    }
    auto decode = [&](std::size_t i) {
        // The tile list no longer grows at this point, so workers can hold references to different
        // elements without a lock.
        DecodedTile& d = out.tiles[i];
        return decode_tile_into(tiles[i].jpeg, d.w, d.h, d.rgba.data());
    };
    bool ok = true;
    if (WorkerPool* workers = decoder ? decoder->workers_for(tiles.size()) : nullptr) {
        // Tiles are handed out one at a time; each lands in its own buffer, in place.
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const bool ran = workers->run(FrameDecoder::kWorkers, [&](std::size_t) {
            // fetch_add gives each index to one worker. The counter may run past the end, to 9 for
            // five tiles and four workers, hence the bound check. After a failure no worker starts
            // another tile.
            for (std::size_t i; !failed.load() && (i = next.fetch_add(1)) < tiles.size();)
                if (!decode(i)) failed = true;
        });
        ok = ran && !failed.load();
    } else {
        for (std::size_t i = 0; ok && i < tiles.size(); ++i) ok = decode(i);
    }
    if (!ok) return std::nullopt;  // the buffers go back to the pool with `out`
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // Clamped to 32 bits: anything above 4,294,967,295 microseconds, about 71 minutes, is stored
    // as that maximum.
    out.decode_us = us < 0 ? 0 : us > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(us);
    return out;
}

std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const proto::Tile> tiles,
                                               FrameDecoder* decoder) {
    // Checked here too, so that an oversized list is refused before refs is allocated.
    if (tiles.size() > kMaxFrameTiles) return std::nullopt;
    std::vector<TileRef> refs;
    refs.reserve(tiles.size());
    // The refs only borrow the JPEG bytes, which is enough because decoding has finished when the
    // call below returns.
    for (const proto::Tile& t : tiles) refs.push_back(TileRef{t.x, t.y, t.w, t.h, t.jpeg});
    return decode_frame_tiles(seq, width, height, refs, decoder);
}

}  // namespace tavro
