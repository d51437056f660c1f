/*
 * Finds the parts of the window that a new ImGui frame changes, so that only those need drawing
 * again. DamageTracker::compute hashes each triangle into the tiles it may touch and compares the
 * tiles with those of the frame on screen, then joins the differing ones into rectangles. Texture
 * writes leave the vertices as they were, so TextureChanges records them and mark_texture_area
 * maps them to tiles. Once a frame is on screen, presented makes its hashes the new base and
 * TextureChanges::shown forgets the writes; until then, the comparison stays with the earlier
 * frame.
 */
#include "ui/host/damage.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavro::ui {

namespace {

// Also the starting hash of every tile, so a tile that no triangle touches in either frame
// compares equal.
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

// For a given h, each step can be undone, so two different words never give the same result. The
// multiplication carries changes only towards the high bits; the shift brings them back down.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    h ^= w;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// Joins the bit patterns, not the values: 0.0 and -0.0 hash differently, which costs at most a
// needless redraw.
inline std::uint64_t bits(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return (static_cast<std::uint64_t>(y) << 32) | x;
}

// A clip rectangle in whole pixels, as the renderers cut it.
struct PixClip {
    // Half-open: x1 and y1 lie one past the last pixel, so equal ends mean an empty clip.
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// NaN and values outside the window are dealt with before the cast, where they could be undefined.
// In a window 800 wide, an edge at 10.7 becomes 10 and one at 900 becomes 800.
PixClip pixel_clip(const ImDrawCmd& cmd, ImVec2 off, ImVec2 sc, int width, int height) {
    auto to_int = [](float v, int lo, int hi) {
        if (!(v == v)) return lo;
        return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
    };
    return {to_int((cmd.ClipRect.x - off.x) * sc.x, 0, width),
            to_int((cmd.ClipRect.y - off.y) * sc.y, 0, height),
            to_int((cmd.ClipRect.z - off.x) * sc.x, 0, width),
            to_int((cmd.ClipRect.w - off.y) * sc.y, 0, height)};
}

// The cast cuts towards zero, so negative fractions need one less: -1.5 gives -1, which is greater
// than -1.5, and the result is -2. The value must fit an int.
inline int floor_int(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}
// The mirror case: 2.1 is cut to 2 and raised to 3, while an exact 2.0 stays 2.
inline int ceil_int(float v) {
    const int i = static_cast<int>(v);
    return i + (v > static_cast<float>(i));
}

// The pixels a triangle may cover, within `clip`; false when none.
inline bool triangle_box(const ImVec2 p[3], const PixClip& clip, PixClip& out) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int k = 1; k < 3; ++k) {
        x0 = std::min(x0, p[k].x);
        x1 = std::max(x1, p[k].x);
        y0 = std::min(y0, p[k].y);
        y1 = std::max(y1, p[k].y);
    }
    // Checked before the casts below, since converting a float that an int cannot hold is
    // undefined.
    if (!(x0 > -1e6f && x1 < 1e6f && y0 > -1e6f && y1 < 1e6f)) return false;
    // A pixel is drawn when its centre is covered: one pixel of margin on each side holds
    // whatever rounding a renderer does.
    out.x0 = std::max(clip.x0, floor_int(x0) - 1);
    out.y0 = std::max(clip.y0, floor_int(y0) - 1);
    out.x1 = std::min(clip.x1, ceil_int(x1) + 1);
    out.y1 = std::min(clip.y1, ceil_int(y1) + 1);
    return !out.empty();
}

}  // namespace

// ---- TextureChanges ----

void TextureChanges::created(TextureId id, int width, int height) {
    // The id may already be known, in which case its pending writes leave the total first. The new
    // generation changes the hash of each triangle using the texture, even where the vertices and
    // the id are the same.
    Entry& e = textures_[id];
    written_ -= e.written.size();
    e = Entry{next_++, width, height, {}};
}

void TextureChanges::updated(TextureId id, const TextureRect& r) {
    auto it = textures_.find(id);
    if (it == textures_.end() || r.w <= 0 || r.h <= 0) return;
    // written_ totals the rectangles of all textures; whoever changes one of these lists must
    // adjust it too, or shown would return early with writes still pending.
    it->second.written.push_back(r);
    ++written_;
}

void TextureChanges::destroyed(TextureId id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    written_ -= it->second.written.size();
    textures_.erase(it);
}

std::uint64_t TextureChanges::generation(TextureId id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? 0 : it->second.generation;
}

const TextureChanges::Entry* TextureChanges::find(TextureId id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

// To be called once the written texels are on screen. Sizes and generations stay, as later frames
// still need them.
void TextureChanges::shown() {
    if (written_ == 0) return;
    for (auto& [id, e] : textures_) e.written.clear();
    written_ = 0;
}

// ---- DamageTracker ----

Damage DamageTracker::compute(const ImDrawData& dd, int width, int height, std::uint32_t clear_rgb,
                              const TextureChanges& textures) {
    Damage out;
    if (width <= 0 || height <= 0) return out;
    // Rounded up, so a partly filled tile at the right or bottom edge is counted; its rectangles
    // are cut to the window later.
    tiles_x_ = (width + kTile - 1) / kTile;
    tiles_y_ = (height + kTile - 1) / kTile;
    const std::size_t n = static_cast<std::size_t>(tiles_x_) * tiles_y_;
    const ImVec2 off = dd.DisplayPos, sc = dd.FramebufferScale;
    // Holds what affects the whole window at once: its size, the scale and the background colour.
    // A different key means a full redraw.
    next_key_ =
        mix(mix(mix(kMul, (static_cast<std::uint64_t>(width) << 32) | height), bits(sc.x, sc.y)),
            clear_rgb & 0xffffff);
    next_.assign(n, kMul);
    bool callbacks = false;

    for (int l = 0; l < dd.CmdListsCount; ++l) {
        const ImDrawList* list = dd.CmdLists[l];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        const unsigned vcount = static_cast<unsigned>(list->VtxBuffer.Size);
        const unsigned icount = static_cast<unsigned>(list->IdxBuffer.Size);
        // Each vertex once, where triangles share it two or three times over: its hash and
        // the pixels around it, so a triangle's box is the whole-pixel box of its corners.
        corners_.resize(vcount);
        for (unsigned vi = 0; vi < vcount; ++vi) {
            const ImDrawVert& v = vtx[vi];
            const float x = (v.pos.x - off.x) * sc.x, y = (v.pos.y - off.y) * sc.y;
            Corner& c = corners_[vi];
            // NaN fails these comparisons as well, so the casts below see only finite numbers of
            // moderate size.
            c.usable = x > -1e6f && x < 1e6f && y > -1e6f && y < 1e6f;
            // corners_ is reused from list to list, so an unusable corner keeps an old box;
            // `usable` must be tested before reading it.
            if (c.usable) {
                c.x0 = floor_int(x) - 1;
                c.y0 = floor_int(y) - 1;
                c.x1 = ceil_int(x) + 1;
                c.y1 = ceil_int(y) + 1;
            }
            // The three words are spread by odd multipliers first.
            c.hash = bits(v.pos.x, v.pos.y) ^ (bits(v.uv.x, v.uv.y) * kMul) ^
                     (static_cast<std::uint64_t>(v.col) * 0xD6E8FEB86659FD93ull);
        }
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // ImGui's reset marker draws nothing itself, so it does not force a full redraw as
            // other callbacks do.
            if (cmd.UserCallback) {
                // What a callback draws is unknown here.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) callbacks = true;
                continue;
            }
            const PixClip clip = pixel_clip(cmd, off, sc, width, height);
            // A command whose indices run past the buffer is skipped whole, which keeps the reads
            // below within it.
            if (clip.empty() || cmd.IdxOffset + cmd.ElemCount > icount) continue;
            // What a triangle's look depends on besides its corners. Without the clip and the
            // texture in the hash, a change in either alone would go unnoticed.
            const std::uint64_t state =
                mix(mix(mix(kMul, (static_cast<std::uint64_t>(clip.x0) << 32) | clip.y0),
                        (static_cast<std::uint64_t>(clip.x1) << 32) | clip.y1),
                    mix(reinterpret_cast<std::uintptr_t>(cmd.TextureId),
                        textures.generation(cmd.TextureId)));
            // Consecutive triangles over the same tiles (the pieces of one shape, mostly)
            // are folded into those tiles as one run.
            std::uint64_t run = 0;
            // The ends start below the beginnings, so the first flush, before any run exists,
            // touches no tile.
            int rx0 = 0, rx1 = -1, ry0 = 0, ry1 = -1;
            auto flush = [&] {
                for (int ty = ry0; ty <= ry1; ++ty) {
                    std::uint64_t* row = next_.data() + static_cast<std::size_t>(ty) * tiles_x_;
                    // mix treats its two inputs alike, so the old value is multiplied first to
                    // tell it from the new run. The order of runs counts, because shapes painted
                    // over each other in another order look different.
                    for (int tx = rx0; tx <= rx1; ++tx) row[tx] = mix(row[tx] * kMul, run);
                }
            };
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const unsigned i0 = cmd.VtxOffset + idx[cmd.IdxOffset + i],
                               i1 = cmd.VtxOffset + idx[cmd.IdxOffset + i + 1],
                               i2 = cmd.VtxOffset + idx[cmd.IdxOffset + i + 2];
                if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
                const Corner &a = corners_[i0], &b = corners_[i1], &c = corners_[i2];
                if (!(a.usable && b.usable && c.usable)) continue;
                // State and corners go in one after the other, so the same corners in another
                // order give another hash.
                const std::uint64_t h = mix(mix(mix(state, a.hash), b.hash), c.hash);
                const PixClip box{std::max(clip.x0, std::min({a.x0, b.x0, c.x0})),
                                  std::max(clip.y0, std::min({a.y0, b.y0, c.y0})),
                                  std::min(clip.x1, std::max({a.x1, b.x1, c.x1})),
                                  std::min(clip.y1, std::max({a.y1, b.y1, c.y1}))};
                if (box.empty()) continue;
                // Both ends lie in the window: no negative number is divided.
                auto tile = [](int v) {
                    return static_cast<int>(static_cast<unsigned>(v) / kTile);
                };
                // The last covered pixel is x1 - 1: a box that ends exactly on a tile border does
                // not reach the next tile.
                const int tx0 = tile(box.x0), tx1 = tile(box.x1 - 1);
                const int ty0 = tile(box.y0), ty1 = tile(box.y1 - 1);
                if (tx0 == rx0 && tx1 == rx1 && ty0 == ry0 && ty1 == ry1) {
                    run = mix(run * kMul, h);
                    continue;
                }
                // The finished run must be written before its tile range is replaced.
                flush();
                run = h;
                rx0 = tx0;
                rx1 = tx1;
                ry0 = ty0;
                ry1 = ty1;
            }
            // The loop writes a run only when the range changes, so the last one is still open
            // here.
            flush();
        }
    }

    // Without a comparable frame on screen everything is damaged. The size test also protects the
    // tile-by-tile reads of shown_ below. next_ is already filled, so presented can still take it
    // as the next base.
    if (callbacks || !valid_ || next_key_ != shown_key_ || shown_.size() != n) {
        out.full = true;
        return out;
    }
    // Flags tiles whose triangles hash the same but show rewritten texels; the scan below treats
    // them as changed.
    hit_.assign(n, 0);
    if (textures.any_written()) mark_texture_area(dd, textures, width, height);

    // Damaged tiles as rectangles: runs along each row, a run joined to the one above when
    // it spans the same columns.
    std::size_t damaged = 0;
    std::vector<std::size_t> open;  // rects (index) ending on the previous row, by column run
    std::vector<std::size_t> next_open;
    // prev_runs[k] and open[k] describe the same run, so the two pairs of lists have to be swapped
    // together.
    std::vector<std::pair<int, int>> prev_runs, runs;
    // If tiles 2 and 3 change in rows 0 and 1, each row yields the run (2, 4). Row 0 starts a
    // rectangle and row 1 only makes it taller, so one rectangle covers all four tiles.
    for (int ty = 0; ty < tiles_y_; ++ty) {
        runs.clear();
        next_open.clear();
        for (int tx = 0; tx < tiles_x_;) {
            const std::size_t t = static_cast<std::size_t>(ty) * tiles_x_ + tx;
            if (next_[t] == shown_[t] && !hit_[t]) {
                ++tx;
                continue;
            }
            int end = tx + 1;
            while (end < tiles_x_) {
                const std::size_t u = static_cast<std::size_t>(ty) * tiles_x_ + end;
                if (next_[u] == shown_[u] && !hit_[u]) break;
                ++end;
            }
            damaged += static_cast<std::size_t>(end - tx);
            runs.emplace_back(tx, end);
            tx = end;
        }
        for (const auto& run : runs) {
            const int x0 = run.first * kTile, x1 = std::min(width, run.second * kTile);
            const int y0 = ty * kTile, y1 = std::min(height, (ty + 1) * kTile);
            std::size_t joined = SIZE_MAX;
            // Runs within a row never overlap, so at most one run above can match.
            for (std::size_t k = 0; k < prev_runs.size(); ++k)
                if (prev_runs[k] == run) joined = open[k];
            if (joined != SIZE_MAX) {
                out.rects[joined].h = y1 - out.rects[joined].y;
                next_open.push_back(joined);
            } else {
                next_open.push_back(out.rects.size());
                out.rects.push_back({x0, y0, x1 - x0, y1 - y0});
            }
        }
        prev_runs.swap(runs);
        open.swap(next_open);
    }
    // Every tile: the whole window.
    if (damaged == n) {
        out.rects.clear();
        out.full = true;
    }
    return out;
}

// Runs after compute has set tiles_x_ and sized hit_. It carries each written rectangle from
// texels to pixels through the triangles that show it, so a write to a part of the texture not in
// view marks little or nothing.
void DamageTracker::mark_texture_area(const ImDrawData& dd, const TextureChanges& textures,
                                      int width, int height) {
    const ImVec2 off = dd.DisplayPos, sc = dd.FramebufferScale;
    auto mark = [&](const PixClip& b) {
        // Also keeps the ends below from going negative; the clip has already confined the box to
        // the window.
        if (b.empty()) return;
        for (int ty = b.y0 / kTile; ty <= (b.y1 - 1) / kTile; ++ty)
            for (int tx = b.x0 / kTile; tx <= (b.x1 - 1) / kTile; ++tx)
                hit_[static_cast<std::size_t>(ty) * tiles_x_ + tx] = 1;
    };
    for (int l = 0; l < dd.CmdListsCount; ++l) {
        const ImDrawList* list = dd.CmdLists[l];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        const unsigned vcount = static_cast<unsigned>(list->VtxBuffer.Size);
        const unsigned icount = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const TextureChanges::Entry* tex = textures.find(cmd.TextureId);
            // Skips commands whose texture has no pending writes before any of their triangles are
            // examined.
            if (!tex || tex->written.empty() || tex->width <= 0 || tex->height <= 0) continue;
            const PixClip clip = pixel_clip(cmd, off, sc, width, height);
            if (clip.empty() || cmd.IdxOffset + cmd.ElemCount > icount) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                ImVec2 p[3], uv[3];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    const unsigned vi = cmd.VtxOffset + idx[cmd.IdxOffset + i + k];
                    if (vi >= vcount) {
                        bad = true;
                        break;
                    }
                    p[k] = {(vtx[vi].pos.x - off.x) * sc.x, (vtx[vi].pos.y - off.y) * sc.y};
                    // Texels, their centres at half-integers.
                    uv[k] = {vtx[vi].uv.x * tex->width, vtx[vi].uv.y * tex->height};
                }
                PixClip box;
                if (bad || !triangle_box(p, clip, box)) continue;
                // The affine map from texels to pixels over this triangle.
                const double du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y;
                const double du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
                // Twice the signed area of the triangle in texels, zero when its corners lie on
                // one line or share one point.
                const double det = du1 * dv2 - dv1 * du2;
                for (const TextureRect& r : tex->written) {
                    // Bilinear filtering reaches one texel past a written rectangle.
                    const double rx0 = r.x - 1.0, ry0 = r.y - 1.0;
                    const double rx1 = r.x + r.w + 1.0, ry1 = r.y + r.h + 1.0;
                    // The negated test sends NaN this way too, ahead of the divisions by det.
                    if (!(std::fabs(det) > 1e-9)) {
                        // Texture coordinates that do not span an area: one texel for all.
                        bool inside = false;
                        for (int k = 0; k < 3; ++k)
                            inside = inside || (uv[k].x >= rx0 && uv[k].x <= rx1 &&
                                                uv[k].y >= ry0 && uv[k].y <= ry1);
                        if (inside) mark(box);
                        continue;
                    }
                    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                    const double cu[4] = {rx0, rx1, rx0, rx1}, cv[4] = {ry0, ry0, ry1, ry1};
                    // Each corner is expressed as shares s and t of the triangle's two edges. Say
                    // the texel corners (0, 0), (64, 0), (0, 64) are drawn at pixels (100, 100),
                    // (228, 100), (100, 228): texel (16, 32) gives s = 0.25 and t = 0.5, hence
                    // pixel (132, 164). An affine map turns the rectangle into a parallelogram, so
                    // the box around its four corners holds all of it.
                    for (int c = 0; c < 4; ++c) {
                        const double a = cu[c] - uv[0].x, b = cv[c] - uv[0].y;
                        const double s = (a * dv2 - b * du2) / det, t = (b * du1 - a * dv1) / det;
                        const double x = p[0].x + s * (p[1].x - p[0].x) + t * (p[2].x - p[0].x);
                        const double y = p[0].y + s * (p[1].y - p[0].y) + t * (p[2].y - p[0].y);
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
                    PixClip a;
                    // Cut to the triangle's own box, because the map also gives positions outside
                    // the triangle. The extra pixel on each side allows for rounding.
                    a.x0 = std::max(box.x0, static_cast<int>(std::max(-1e9, std::floor(x0))) - 1);
                    a.y0 = std::max(box.y0, static_cast<int>(std::max(-1e9, std::floor(y0))) - 1);
                    a.x1 = std::min(box.x1, static_cast<int>(std::min(1e9, std::ceil(x1))) + 1);
                    a.y1 = std::min(box.y1, static_cast<int>(std::min(1e9, std::ceil(y1))) + 1);
                    mark(a);
                }
            }
        }
    }
}

// Call it only when the frame last given to compute is on screen; otherwise later comparisons
// would miss real changes. The swap leaves the old hashes in next_, which compute overwrites
// entirely.
void DamageTracker::presented() {
    shown_.swap(next_);
    shown_key_ = next_key_;
    valid_ = true;
}

}  // namespace tavro::ui
