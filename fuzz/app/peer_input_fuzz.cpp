// What a peer's bytes reach on the GUI thread: the frame and cursor checks with the
// uploads behind them, and the text helpers that chat and names go through. Every frame
// is released, nothing is drawn outside the frame, and shortened text stays within limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/viewer.h"
#include "common/text.h"

namespace {

using namespace tavro;

// Cuts typed values off the front of the fuzz input. It borrows the bytes, so it and the views
// from rest() must not outlive them.
class Reader {
  public:
    Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    template <class T>
    T take() {
        // Input that runs short leaves the missing bytes zero, and an empty reader keeps returning
        // zero. Loops must therefore test left() to end. T has to be trivially copyable.
        T v{};
        const std::size_t k = std::min(sizeof v, n_);
        std::memcpy(&v, d_, k);
        d_ += k;
        n_ -= k;
        return v;
    }
    std::string_view rest() const { return {reinterpret_cast<const char*>(d_), n_}; }
    std::size_t left() const { return n_; }

  private:
    const std::uint8_t* d_;
    std::size_t n_;
};

// Checks every write against the texture it goes to.
class Textures final : public app::TextureStore {
  public:
    std::optional<std::uint64_t> create(std::string_view, int w, int h, const std::uint8_t*, int s,
                                        app::TextureFilter) override {
        // The stride `s` is in bytes, and a row of w RGBA pixels needs at least w * 4 of them.
        if (w <= 0 || h <= 0 || s < w * 4) std::abort();
        // Keys start at 1 and are not reused, so a stale key cannot match a newer texture.
        sizes_[++next_] = {w, h};
        return next_;
    }
    bool update(std::uint64_t k, int x, int y, int w, int h, const std::uint8_t* p,
                int s) override {
        // at() throws for a key that was never created or was already freed.
        const auto& sz = sizes_.at(k);
        // A 64-pixel-wide write at x = 100 into a 128-pixel-wide texture ends at 164 and aborts.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > sz.width || y + h > sz.height || !p ||
            s < w * 4)
            std::abort();
        return true;
    }
    std::optional<app::TextureSize> size(std::uint64_t k) const override {
        auto it = sizes_.find(k);
        if (it == sizes_.end()) return std::nullopt;
        return it->second;
    }
    // Nothing is drawn here, so no texture has a toolkit handle.
    void* toolkit_id(std::uint64_t) const override { return nullptr; }
    void free(std::uint64_t k) override { sizes_.erase(k); }

  private:
    std::map<std::uint64_t, app::TextureSize> sizes_;
    std::uint64_t next_ = 0;
};

void texts(Reader& r) {
    // The first byte is the limit, 0 to 255; everything after it is the text.
    const std::size_t limit = r.take<std::uint8_t>();
    const std::string_view text = r.rest();
    const std::string c = app::compact_text(text, limit);
    std::size_t n = 0, pos = 0;
    // The limit counts code points, not bytes: a two-byte letter adds one to n. next_code_point
    // moves pos forward.
    while (pos < c.size()) {
        next_code_point(c, pos);
        ++n;
    }
    if (n > limit || !is_valid_utf8(c)) std::abort();
    (void)app::parse_peer_id(text);
    // Lowercasing has to keep valid text valid; for invalid input it is not called at all.
    if (is_valid_utf8(text) && !is_valid_utf8(app::unicode_lower(text))) std::abort();
}

void frames(Reader& r) {
    auto store = std::make_shared<Textures>();
    std::shared_ptr<app::TextureStore> tex = store;
    auto v = app::new_viewer_state(std::chrono::steady_clock::now());
    auto token = std::make_shared<FrameToken>();
    // Up to three frames go to the same viewer, so later ones meet the textures and sizes left by
    // earlier ones.
    for (int f = 0; f < 3 && r.left() > 0; ++f) {
        ev::FrameReady e{1, {}};
        e.frame.width = r.take<std::uint32_t>();
        e.frame.height = r.take<std::uint32_t>();
        e.frame.token = FrameTokenRef(token);
        const int tiles = r.take<std::uint8_t>() % 6;
        for (int t = 0; t < tiles; ++t) {
            DecodedTile tile;
            // Positions take the full 32-bit range, so tiles far outside the frame and sums that
            // would wrap are reached.
            tile.x = r.take<std::uint32_t>();
            tile.y = r.take<std::uint32_t>();
            tile.w = r.take<std::uint16_t>();
            tile.h = r.take<std::uint16_t>();
            // The byte count is the tile's own, or off by what the input says.
            const std::uint64_t want = std::uint64_t(tile.w) * tile.h * 4;
            // From -128 to 127: a 16x16 tile wants 1,024 bytes, and an offset of -1 gives it
            // 1,023.
            const std::int8_t off = r.take<std::int8_t>();
            // Tiles above 4 MiB keep an empty buffer, which saves memory and still gives a wrong
            // byte count. The max() stops a negative offset from turning a small tile's size
            // negative.
            if (want <= (1u << 22))
                tile.rgba.assign(std::max<std::int64_t>(0, std::int64_t(want) + off), 7);
            e.frame.tiles.push_back(std::move(tile));
        }
        // Big frames are fine but slow to fuzz: their checks alone.
        if (std::uint64_t(e.frame.width) * e.frame.height > (1u << 20)) {
            (void)app::frame_acceptable(e.frame);
            continue;
        }
        app::apply_frame(v, e, tex, f, std::chrono::steady_clock::now(), {});
        // `e` is still alive here, so a zero count shows that apply_frame released the frame
        // itself, whether it took the frame or refused it.
        if (token->count() != 0) std::abort();
    }
}

void cursors(Reader& r) {
    auto tex = std::make_shared<Textures>();
    auto v = app::new_viewer_state(std::chrono::steady_clock::now());
    while (r.left() > 0) {
        ev::CursorShape s;
        // Only 80 ids, so the input can easily repeat one as well as add new ones.
        s.id = r.take<std::uint8_t>() % 80;
        s.w = r.take<std::uint8_t>();
        s.h = r.take<std::uint8_t>();
        // When the extra byte is divisible by 3, the buffer is one pixel too long: a 2x2 shape
        // gets 20 bytes instead of 16.
        s.rgba.assign(std::size_t(s.w) * s.h * 4 + (r.take<std::uint8_t>() % 3 == 0 ? 4 : 0), 1);
        app::apply_cursor_shape(v, s, tex);
        if (v.cursors.size() > app::kCursorCacheSize) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size);
    // The first byte picks the target and the rest feeds it. Empty input reads as 0 and runs
    // texts() on an empty string.
    switch (r.take<std::uint8_t>() % 3) {
        case 0:
            texts(r);
            break;
        case 1:
            frames(r);
            break;
        default:
            cursors(r);
            break;
    }
    return 0;
}
