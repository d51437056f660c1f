#include "platform/draw_plan.h"

#include <algorithm>

#include "platform/damage_history.h"

namespace tavro {

namespace {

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
                    std::span<const TextureRect> pieces) {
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
                commands.push_back({list, &c, {}, 0, 0});
                continue;
            }
            const int x0 = to_pixel((c.ClipRect.x - off.x) * sc.x, width);
            const int y0 = to_pixel((c.ClipRect.y - off.y) * sc.y, height);
            const int x1 = to_pixel((c.ClipRect.z - off.x) * sc.x, width);
            const int y1 = to_pixel((c.ClipRect.w - off.y) * sc.y, height);
            if (x1 <= x0 || y1 <= y0 || c.ElemCount == 0 || c.IdxOffset + c.ElemCount > icount)
                continue;
            commands.push_back({list,
                                &c,
                                {x0, y0, x1 - x0, y1 - y0},
                                idx_base + c.IdxOffset,
                                vtx_base + static_cast<std::int32_t>(c.VtxOffset)});
        }
        idx_base += icount;
        vtx_base += list->VtxBuffer.Size;
    }

    if (pieces.empty()) {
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

    // One look at each triangle: which pieces it may reach (a bit each), kept only when it
    // reaches any.
    struct Kept {
        std::uint32_t first;  // of its three indices, from the command's first
        std::uint32_t pieces;
    };
    std::vector<TextureRect> joined;
    if (pieces.size() > 32) {
        joined = cover_rects(pieces, 32);
        pieces = joined;
    }
    const std::size_t n = pieces.size();
    const TextureRect reach = bounds_of(pieces);
    std::vector<std::vector<Kept>> kept(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (c.cmd->UserCallback) continue;
        const TextureRect area = intersect(c.clip, reach);
        if (area.w <= 0 || area.h <= 0) continue;
        std::uint32_t cut_mask = 0;
        for (std::size_t p = 0; p < n; ++p)
            if (meets(area, pieces[p])) cut_mask |= 1u << p;
        if (!cut_mask) continue;
        const ImDrawVert* vtx = c.list->VtxBuffer.Data + c.cmd->VtxOffset;
        const unsigned vcount = static_cast<unsigned>(c.list->VtxBuffer.Size) - c.cmd->VtxOffset;
        const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
        for (std::uint32_t t = 0; t + 2 < c.cmd->ElemCount; t += 3) {
            TextureRect box;
            if (!triangle_box(vtx, vcount, idx + t, off, sc, box) || !meets(box, area)) continue;
            std::uint32_t mask = 0;
            for (std::uint32_t m = cut_mask; m; m &= m - 1) {
                const int p = __builtin_ctz(m);
                if (meets(box, pieces[static_cast<std::size_t>(p)])) mask |= 1u << p;
            }
            if (mask) kept[i].push_back({t, mask});
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        DrawStep clear;
        clear.kind = DrawStep::Kind::Clear;
        clear.rect = pieces[p];
        plan.steps.push_back(clear);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Command& c = commands[i];
            if (kept[i].empty()) continue;
            const ImDrawIdx* idx = c.list->IdxBuffer.Data + c.cmd->IdxOffset;
            const std::size_t start = plan.indices.size();
            for (const Kept& k : kept[i])
                if (k.pieces & (1u << p))
                    plan.indices.insert(plan.indices.end(), idx + k.first, idx + k.first + 3);
            if (plan.indices.size() == start) continue;
            DrawStep s;
            s.rect = intersect(c.clip, pieces[p]);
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
