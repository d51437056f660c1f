#include "net/frame_decode.h"

#include <turbojpeg.h>

#include <chrono>
#include <memory>

namespace tavro {

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// TurboJPEG handles are not thread-safe; each thread that decodes keeps its own.
tjhandle thread_decoder() {
    thread_local TjHandle handle(tjInitDecompress());
    return handle.get();
}

}  // namespace

bool frame_size_ok(std::uint32_t width, std::uint32_t height) {
    return width >= 1 && width <= kMaxFrameSide && height >= 1 && height <= kMaxFrameSide &&
           std::uint64_t{width} * height <= kMaxFramePixels;
}

std::optional<std::vector<std::uint8_t>> decode_tile_rgba(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t w, std::uint32_t h) {
    tjhandle tj = thread_decoder();
    if (!tj || jpeg.empty() || w == 0 || h == 0 || w > kMaxFrameSide || h > kMaxFrameSide)
        return std::nullopt;
    int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &jw, &jh,
                            &subsamp, &colorspace) != 0)
        return std::nullopt;
    // Bigger than the rectangle is refused before decoding; smaller could never match.
    if (jw <= 0 || jh <= 0 || static_cast<std::uint32_t>(jw) != w ||
        static_cast<std::uint32_t>(jh) != h)
        return std::nullopt;
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgba.data(),
                      static_cast<int>(w), static_cast<int>(w * 4), static_cast<int>(h), TJPF_RGBA,
                      flags) != 0)
        return std::nullopt;
    return rgba;
}

std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const TileRef> tiles) {
    const auto start = std::chrono::steady_clock::now();
    if (!frame_size_ok(width, height)) return std::nullopt;
    if (tiles.size() > kMaxFrameTiles) return std::nullopt;
    std::uint64_t budget = 2ull * width * height;
    DecodedFrame out;
    out.seq = seq;
    out.width = width;
    out.height = height;
    out.tiles.reserve(tiles.size());
    for (const TileRef& t : tiles) {
        const std::uint32_t x = t.x, y = t.y, w = t.w, h = t.h;
        if (w == 0 || h == 0 || x + w > width || y + h > height) return std::nullopt;
        const std::uint64_t area = std::uint64_t{w} * h;
        if (area > budget) return std::nullopt;
        budget -= area;
        auto rgba = decode_tile_rgba(t.jpeg, w, h);
        if (!rgba || rgba->size() != area * 4) return std::nullopt;
        out.tiles.push_back(DecodedTile{std::move(*rgba), x, y, w, h});
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    out.decode_us = us < 0 ? 0 : us > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(us);
    return out;
}

std::optional<DecodedFrame> decode_frame_tiles(std::uint32_t seq, std::uint32_t width,
                                               std::uint32_t height,
                                               std::span<const proto::Tile> tiles) {
    if (tiles.size() > kMaxFrameTiles) return std::nullopt;
    std::vector<TileRef> refs;
    refs.reserve(tiles.size());
    for (const proto::Tile& t : tiles) refs.push_back(TileRef{t.x, t.y, t.w, t.h, t.jpeg});
    return decode_frame_tiles(seq, width, height, refs);
}

}  // namespace tavro
