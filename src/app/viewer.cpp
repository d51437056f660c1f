// The remote screen on the GUI thread: each frame's tiles go to the texture straight from
// the buffers they were decoded into, with no copy of the whole screen kept beside it (the
// texture is made from a composed image only on the first frame and on a size change).
#include "app/viewer.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "common/crypto.h"

namespace tavro::app {

CursorIdHash::CursorIdHash() {
    std::uint8_t b[8] = {};
    if (!os_random(b)) {
        // The seed only spreads buckets; the clock will do when no random source works.
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(b, &t, sizeof b);
    }
    std::memcpy(&seed, b, sizeof seed);
}

std::size_t CursorIdHash::operator()(std::uint32_t id) const {
    // splitmix64 of the id under the seed.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(id) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
}

ViewerState new_viewer_state(MonoInstant now) {
    ViewerState v;
    v.stats_since = now;
    return v;
}

bool frame_acceptable(const DecodedFrame& f) {
    if (f.width - 1u > 8191u || f.height - 1u > 8191u) return false;
    if (static_cast<std::uint64_t>(f.width) * f.height > 16'777'216u) return false;
    for (const DecodedTile& t : f.tiles) {
        if (t.w == 0 || t.h == 0) return false;
        const std::uint64_t x1 = static_cast<std::uint64_t>(t.x) + t.w;
        const std::uint64_t y1 = static_cast<std::uint64_t>(t.y) + t.h;
        if (x1 > 0xFFFFFFFFu || x1 > f.width || y1 > 0xFFFFFFFFu || y1 > f.height) return false;
        if (t.rgba.size() != static_cast<std::uint64_t>(t.w) * t.h * 4) return false;
    }
    return true;
}

namespace {

void note_stats(ViewerState& v, const DecodedFrame& f, MonoInstant mono,
                const std::function<void(std::string)>& perf) {
    ++v.frames;
    if (!f.tiles.empty()) ++v.content_frames;
    v.decode_sum_us += f.decode_us;
    v.decode_max_us = std::max(v.decode_max_us, f.decode_us);
    v.decode_last_us = f.decode_us;
    v.frame_times.push_back(mono);
    while (!v.frame_times.empty() && mono - v.frame_times.front() > std::chrono::seconds(2))
        v.frame_times.pop_front();
    const auto elapsed = mono - v.stats_since;
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() < 2) return;
    const double secs = std::chrono::duration<double>(elapsed).count();
    const double decode_ms =
        v.frames ? static_cast<double>(v.decode_sum_us) / v.frames / 1000.0 : 0;
    char line[192];
    std::snprintf(line, sizeof line,
                  "PERF viewer fps=%.1f content_fps=%.1f decode_ms=%.2f decode_max_ms=%.2f "
                  "frames=%u",
                  v.frames / secs, v.content_frames / secs, decode_ms, v.decode_max_us / 1000.0,
                  v.frames);
    if (perf) perf(line);
    v.stats_since = mono;
    v.decode_sum_us = 0;
    v.frames = v.content_frames = 0;
    v.decode_max_us = 0;
}

// The frame's tiles into the texture, from the last one that covers the whole frame on
// (the tiles before it are hidden by it). A texture made anew starts black and opaque.
void upload(ViewerState& v, const DecodedFrame& f, const std::shared_ptr<TextureStore>& tex) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < f.tiles.size(); ++i)
        if (f.tiles[i].w == f.width && f.tiles[i].h == f.height) from = i;
    const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
    const bool fresh = f.width != v.width || f.height != v.height || !v.texture || !*v.texture ||
                       v.texture->size() != TextureSize{w, h};
    v.width = f.width;
    v.height = f.height;
    if (fresh) {
        // The first picture composed once, for the texture to be made from; not kept.
        std::vector<std::uint8_t> first(static_cast<std::size_t>(w) * h * 4, 0);
        for (std::size_t i = 3; i < first.size(); i += 4) first[i] = 255;
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        for (std::size_t i = from; i < f.tiles.size(); ++i) {
            const DecodedTile& t = f.tiles[i];
            const std::size_t line = static_cast<std::size_t>(t.w) * 4;
            for (std::uint32_t r = 0; r < t.h; ++r)
                std::memcpy(
                    first.data() + (static_cast<std::size_t>(t.y) + r) * stride + t.x * 4ull,
                    t.rgba.data() + r * line, line);
        }
        v.texture.reset();  // the old one goes back before the new one is made
        v.texture = load_texture(tex, "remote_screen", w, h, first.data());
        return;
    }
    if (from == f.tiles.size()) return;
    std::vector<TexturePart> parts;
    parts.reserve(f.tiles.size() - from);
    for (std::size_t i = from; i < f.tiles.size(); ++i) {
        const DecodedTile& t = f.tiles[i];
        parts.push_back({{static_cast<int>(t.x), static_cast<int>(t.y), static_cast<int>(t.w),
                          static_cast<int>(t.h)},
                         t.rgba.data(),
                         static_cast<int>(t.w * 4)});
    }
    v.texture->update_parts(parts);
}

}  // namespace

void apply_frame(ViewerState& v, ev::FrameReady& ev, const std::shared_ptr<TextureStore>& tex,
                 double now, MonoInstant mono, const std::function<void(std::string)>& perf) {
    DecodedFrame& f = ev.frame;
    if (frame_acceptable(f)) {
        upload(v, f, tex);
        v.last_frame_time = now;
        note_stats(v, f, mono, perf);
    }
    // The tiles' buffers go back to the decoder for the next frames rather than to the
    // allocator: a stream of frames then reuses memory it has touched already.
    f.give_back();
    f.tiles.clear();
    f.token.release();
}

void apply_cursor_shape(ViewerState& v, ev::CursorShape& s,
                        const std::shared_ptr<TextureStore>& tex) {
    // The network thread delivers only pictures of 1..128 a side with their exact bytes;
    // the check stays so that nothing else can hand the texture manager a short buffer.
    if (s.w == 0 || s.h == 0 || s.rgba.size() != static_cast<std::size_t>(s.w) * s.h * 4) return;
    CursorTexture entry;
    entry.texture = load_texture(tex, "remote_cursor_" + std::to_string(s.id), s.w, s.h,
                                 s.rgba.data(), TextureFilter::Nearest);
    entry.width = s.w;
    entry.height = s.h;
    entry.hot_x = s.hot_x;
    entry.hot_y = s.hot_y;
    s.rgba.clear();
    if (auto it = v.cursors.find(s.id); it != v.cursors.end()) {
        it->second = std::move(entry);
        return;
    }
    v.cursors.emplace(s.id, std::move(entry));
    v.cursor_order.push_back(s.id);
    while (v.cursor_order.size() > kCursorCacheSize) {
        v.cursors.erase(v.cursor_order.front());
        v.cursor_order.pop_front();
    }
}

void apply_cursor_pos(ViewerState& v, const ev::CursorPos& p) {
    v.cursor_x = p.x;
    v.cursor_y = p.y;
    v.cursor_visible = p.visible ? 1 : 0;
    v.cursor_shape = p.shape;
}

std::vector<proto::RemoteInput> take_held_input_releases(ViewerState& v) {
    v.last_sent_pos.reset();
    v.last_move_sent = 0;
    v.pending_move.reset();
    for (auto& b : v.buttons_down) b = 0;
    return host::take_release_events(v.pressed);
}

}  // namespace tavro::app
