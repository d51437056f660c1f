#include "platform/draw_plan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/damage_history.h"

namespace tavro {

namespace {

// Pieces with pictures split into up to five parts; a part is a bit of a 64-bit mask.
constexpr std::size_t kMaxPieces = 64;

int to_pixel(float v, int hi) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi)));
}

struct Command {
    const ImDrawList* list;
    const ImDrawCmd* cmd;
    TextureRect clip;
    std::uint32_t first_index;  // into the toolkit's index lists, list after list
    std::int32_t vertex_base;
    bool picture = false;
    TextureRect area;   // picture: the pixels it covers, within the clip
    TextureRect inner;  // and those one pixel or more inside them, which it surely covers
    PictureMap map;
};

// floor and ceil of a float well inside the int range, without a call into the maths
// library: a frame has tens of thousands of triangles.
int floor_int(float v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<float>(i) > v);
}
int ceil_int(float v) {
    const int i = static_cast<int>(v);
    return i + (static_cast<float>(i) < v);
}

// The pixels a triangle may cover: its bounding box one pixel wider on each side, as the
// damage tracker counts; nothing for a triangle that cannot be drawn.
bool triangle_box(const ImDrawVert* v, unsigned vcount, const ImDrawIdx* tri, ImVec2 off, ImVec2 sc,
                  TextureRect& out) {
    if (tri[0] >= vcount || tri[1] >= vcount || tri[2] >= vcount) return false;
    const ImVec2 a = v[tri[0]].pos, b = v[tri[1]].pos, c = v[tri[2]].pos;
    const float x0 = (std::min({a.x, b.x, c.x}) - off.x) * sc.x;
    const float x1 = (std::max({a.x, b.x, c.x}) - off.x) * sc.x;
    const float y0 = (std::min({a.y, b.y, c.y}) - off.y) * sc.y;
    const float y1 = (std::max({a.y, b.y, c.y}) - off.y) * sc.y;
    if (!(x0 > -1e6f && x1 < 1e6f && y0 > -1e6f && y1 < 1e6f)) return false;
    const int ix0 = floor_int(x0) - 1, iy0 = floor_int(y0) - 1;
    out = {ix0, iy0, ceil_int(x1) + 1 - ix0, ceil_int(y1) + 1 - iy0};
    return true;
}

// Whether the command is the two triangles ImGui makes of an image, (a, b, c) and (a, c, d)
// with a at the top left and c at the bottom right, sides along the axes, untinted, and
// texture coordinates growing with the pixel coordinates; if so, the pixels whose centres
// it covers within `c.clip` and the map from pixels to texels.
bool picture_of(Command& c, ImVec2 off, ImVec2 sc, int tw, int th) {
    if (c.cmd->ElemCount != 6) return false;
    const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
    const unsigned vcount = static_cast<unsigned>(c.list->VtxBuffer.Size) - c.cmd->VtxOffset;
    for (int k = 0; k < 6; ++k)
        if (idx[k] >= vcount) return false;
    if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
    const ImDrawVert* v = c.list->VtxBuffer.Data + c.cmd->VtxOffset;
    const ImDrawVert &a = v[idx[0]], &b = v[idx[1]], &cc = v[idx[2]], &d = v[idx[5]];
    const bool untinted =
        a.col == 0xFFFFFFFFu && b.col == a.col && cc.col == a.col && d.col == a.col;
    const bool square = a.pos.y == b.pos.y && b.pos.x == cc.pos.x && cc.pos.y == d.pos.y &&
                        d.pos.x == a.pos.x && a.uv.y == b.uv.y && b.uv.x == cc.uv.x &&
                        cc.uv.y == d.uv.y && d.uv.x == a.uv.x;
    if (!untinted || !square ||
        !(a.pos.x < cc.pos.x && a.pos.y < cc.pos.y && a.uv.x < cc.uv.x && a.uv.y < cc.uv.y))
        return false;
    const double ax = (static_cast<double>(a.pos.x) - off.x) * sc.x;
    const double ay = (static_cast<double>(a.pos.y) - off.y) * sc.y;
    const double cx = (static_cast<double>(cc.pos.x) - off.x) * sc.x;
    const double cy = (static_cast<double>(cc.pos.y) - off.y) * sc.y;
    if (!(ax > -1e6 && cx < 1e6 && ay > -1e6 && cy < 1e6)) return false;
    // Columns and rows whose centres lie in [a, c): the top-left rule on both triangles.
    const int x0 = std::max(c.clip.x, static_cast<int>(std::ceil(ax - 0.5)));
    const int x1 = std::min(c.clip.x + c.clip.w, static_cast<int>(std::ceil(cx - 0.5)));
    const int y0 = std::max(c.clip.y, static_cast<int>(std::ceil(ay - 0.5)));
    const int y1 = std::min(c.clip.y + c.clip.h, static_cast<int>(std::ceil(cy - 0.5)));
    if (x1 <= x0 || y1 <= y0) return false;
    c.map.scale_x = (static_cast<double>(cc.uv.x) - a.uv.x) * tw / (cx - ax);
    c.map.scale_y = (static_cast<double>(cc.uv.y) - a.uv.y) * th / (cy - ay);
    c.map.origin_x = a.uv.x * static_cast<double>(tw) - ax * c.map.scale_x;
    c.map.origin_y = a.uv.y * static_cast<double>(th) - ay * c.map.scale_y;
    if (!(std::fabs(c.map.scale_x) < 32768 && std::fabs(c.map.scale_y) < 32768 &&
          std::fabs(c.map.origin_x) < 1e7 && std::fabs(c.map.origin_y) < 1e7))
        return false;
    c.area = {x0, y0, x1 - x0, y1 - y0};
    // A rasteriser that snaps the corners may leave out the pixels along an edge whose
    // centres lie within a snap of it: only what lies further in is surely the picture's.
    c.inner = {x0 + 1, y0 + 1, std::max(0, x1 - x0 - 2), std::max(0, y1 - y0 - 2)};
    return true;
}

bool inside(const TextureRect& in, const TextureRect& outer) {
    return in.x >= outer.x && in.y >= outer.y && in.x + in.w <= outer.x + outer.w &&
           in.y + in.h <= outer.y + outer.h;
}

// A picture replaces every pixel of `area`: the steps since `from` that draw only there
// (and a clear of no more than that) are left out.
void hide_under(std::vector<DrawStep>& steps, std::size_t from, const TextureRect& area) {
    std::size_t keep = from;
    for (std::size_t i = from; i < steps.size(); ++i) {
        const DrawStep& s = steps[i];
        const bool hidden = (s.kind == DrawStep::Kind::Draw || s.kind == DrawStep::Kind::Clear ||
                             s.kind == DrawStep::Kind::Picture) &&
                            inside(s.rect, area);
        if (!hidden) steps[keep++] = s;
    }
    steps.resize(keep);
}

// A picture over `area`, with its two triangles added to `indices` for a renderer that
// draws it as triangles after all.
DrawStep picture_step(const Command& c, const TextureRect& area, std::vector<ImDrawIdx>& indices) {
    DrawStep s;
    s.kind = DrawStep::Kind::Picture;
    s.rect = area;
    s.texture = c.cmd->TextureId;
    s.map = c.map;
    s.first_index = static_cast<std::uint32_t>(indices.size());
    s.vertex_base = c.vertex_base;
    s.count = 6;
    const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
    indices.insert(indices.end(), idx, idx + 6);
    return s;
}

bool meets(const TextureRect& a, const TextureRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

TextureRect intersect(const TextureRect& a, const TextureRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

TextureRect bounds_of(std::span<const TextureRect> rects) {
    if (rects.empty()) return {};
    int x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].w, y1 = y0 + rects[0].h;
    for (const TextureRect& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

DrawPlan plan_draws(const ImDrawData& dd, int width, int height,
                    std::span<const TextureRect> pieces, const PictureSize& pictures) {
    DrawPlan plan;
    const ImVec2 off = dd.DisplayPos, sc = dd.FramebufferScale;
    std::vector<Command> commands;
    std::uint32_t idx_base = 0;
    std::int32_t vtx_base = 0;
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        const ImDrawList* list = dd.CmdLists[n];
        const unsigned icount = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& c : list->CmdBuffer) {
            if (c.UserCallback) {
                Command cb{};
                cb.list = list;
                cb.cmd = &c;
                commands.push_back(cb);
                continue;
            }
            const int x0 = to_pixel((c.ClipRect.x - off.x) * sc.x, width);
            const int y0 = to_pixel((c.ClipRect.y - off.y) * sc.y, height);
            const int x1 = to_pixel((c.ClipRect.z - off.x) * sc.x, width);
            const int y1 = to_pixel((c.ClipRect.w - off.y) * sc.y, height);
            if (x1 <= x0 || y1 <= y0 || c.ElemCount == 0 || c.IdxOffset + c.ElemCount > icount)
                continue;
            Command cmd{};
            cmd.list = list;
            cmd.cmd = &c;
            cmd.clip = {x0, y0, x1 - x0, y1 - y0};
            cmd.first_index = idx_base + c.IdxOffset;
            cmd.vertex_base = vtx_base + static_cast<std::int32_t>(c.VtxOffset);
            if (pictures && c.ElemCount == 6)
                if (const auto size = pictures(c.TextureId))
                    cmd.picture = picture_of(cmd, off, sc, size->first, size->second);
            commands.push_back(cmd);
        }
        idx_base += icount;
        vtx_base += list->VtxBuffer.Size;
    }

    bool any_picture = false;
    for (const Command& c : commands) any_picture = any_picture || c.picture;
    if (pieces.empty() && !any_picture) {
        for (const Command& c : commands) {
            DrawStep s;
            if (c.cmd->UserCallback) {
                s.kind = DrawStep::Kind::Callback;
                s.list = c.list;
                s.cmd = c.cmd;
            } else {
                s.rect = c.clip;
                s.texture = c.cmd->TextureId;
                s.first_index = c.first_index;
                s.vertex_base = c.vertex_base;
                s.count = c.cmd->ElemCount;
            }
            plan.steps.push_back(s);
        }
        return plan;
    }
    plan.own_indices = true;

    // A piece that a picture covers in part splits into what the picture covers, where
    // only the picture and what comes after it is drawn, and up to four strips around it:
    // nothing under the picture is rasterised to be painted over. A whole frame with a
    // picture is one piece.
    struct Part {
        TextureRect rect;
        std::size_t picture = SIZE_MAX;  // the command whose picture covers it all
    };
    std::vector<TextureRect> joined;
    if (pieces.size() > kMaxPieces / 5) {
        joined = cover_rects(pieces, kMaxPieces / 5);
        pieces = joined;
    }
    const TextureRect window[1] = {{0, 0, width, height}};
    if (pieces.empty()) pieces = window;
    std::vector<Part> parts;
    for (const TextureRect& piece : pieces) {
        // The picture that covers most of it, the latest of equals.
        std::size_t best = SIZE_MAX;
        std::int64_t best_area = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (!commands[i].picture) continue;
            const TextureRect in = intersect(commands[i].inner, piece);
            const std::int64_t a = static_cast<std::int64_t>(in.w) * in.h;
            if (a > 0 && a >= best_area) {
                best = i;
                best_area = a;
            }
        }
        if (best == SIZE_MAX) {
            parts.push_back({piece});
            continue;
        }
        const TextureRect in = intersect(commands[best].inner, piece);
        parts.push_back({in, best});
        const int px1 = piece.x + piece.w, py1 = piece.y + piece.h;
        const int ix1 = in.x + in.w, iy1 = in.y + in.h;
        for (const TextureRect strip : {TextureRect{piece.x, piece.y, piece.w, in.y - piece.y},
                                        TextureRect{piece.x, iy1, piece.w, py1 - iy1},
                                        TextureRect{piece.x, in.y, in.x - piece.x, in.h},
                                        TextureRect{ix1, in.y, px1 - ix1, in.h}})
            if (strip.w > 0 && strip.h > 0) parts.push_back({strip});
    }

    // One look at each triangle: which parts it may reach (a bit each), kept only when it
    // reaches any.
    struct Kept {
        std::uint32_t first;  // of its three indices, from the command's first
        std::uint64_t parts;
    };
    const std::size_t n = parts.size();
    TextureRect reach = parts[0].rect;
    for (const Part& part : parts) reach = bounds_of(std::array<TextureRect, 2>{reach, part.rect});
    std::vector<std::vector<Kept>> kept(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (c.cmd->UserCallback || c.picture) continue;
        const TextureRect area = intersect(c.clip, reach);
        if (area.w <= 0 || area.h <= 0) continue;
        std::uint64_t cut_mask = 0;
        for (std::size_t p = 0; p < n; ++p)
            // A part a picture covers takes only what comes after the picture.
            if ((parts[p].picture == SIZE_MAX || parts[p].picture < i) &&
                meets(area, parts[p].rect))
                cut_mask |= std::uint64_t{1} << p;
        if (!cut_mask) continue;
        const ImDrawVert* vtx = c.list->VtxBuffer.Data + c.cmd->VtxOffset;
        const unsigned vcount = static_cast<unsigned>(c.list->VtxBuffer.Size) - c.cmd->VtxOffset;
        const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
        for (std::uint32_t t = 0; t + 2 < c.cmd->ElemCount; t += 3) {
            TextureRect box;
            if (!triangle_box(vtx, vcount, idx + t, off, sc, box) || !meets(box, area)) continue;
            std::uint64_t mask = 0;
            for (std::uint64_t m = cut_mask; m; m &= m - 1) {
                const int p = __builtin_ctzll(m);
                if (meets(box, parts[static_cast<std::size_t>(p)].rect))
                    mask |= std::uint64_t{1} << p;
            }
            if (mask) kept[i].push_back({t, mask});
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        const Part& part = parts[p];
        const std::size_t first = plan.steps.size();
        if (part.picture == SIZE_MAX) {
            DrawStep clear;
            clear.kind = DrawStep::Kind::Clear;
            clear.rect = part.rect;
            plan.steps.push_back(clear);
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Command& c = commands[i];
            if (part.picture != SIZE_MAX && i < part.picture) continue;
            if (c.picture) {
                const TextureRect area = intersect(c.area, part.rect);
                if (area.w <= 0 || area.h <= 0) continue;
                hide_under(plan.steps, first, intersect(c.inner, part.rect));
                plan.steps.push_back(picture_step(c, area, plan.indices));
                continue;
            }
            if (kept[i].empty()) continue;
            const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
            const std::size_t start = plan.indices.size();
            for (const Kept& k : kept[i])
                if (k.parts & (std::uint64_t{1} << p))
                    plan.indices.insert(plan.indices.end(), idx + k.first, idx + k.first + 3);
            if (plan.indices.size() == start) continue;
            DrawStep s;
            s.rect = intersect(c.clip, part.rect);
            s.texture = c.cmd->TextureId;
            s.first_index = static_cast<std::uint32_t>(start);
            s.vertex_base = c.vertex_base;
            s.count = static_cast<std::uint32_t>(plan.indices.size() - start);
            plan.steps.push_back(s);
        }
    }
    return plan;
}

}  // namespace tavro
