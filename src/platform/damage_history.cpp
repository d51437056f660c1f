/*
 * Finds what must be redrawn in a buffer that is some frames old, and reduces a pile of rectangles
 * to a short list. region() adds the damage of the frames the buffer missed to the present one,
 * and presented() records a frame's damage for later calls; it belongs after region() for the same
 * frame, or that damage takes the place of an older one. cover_rects stands apart and may cover
 * more than it was given, but not less.
 */
#include "platform/damage_history.h"

#include <algorithm>
#include <cstdint>

namespace tavro {

namespace {

std::int64_t area(const TextureRect& r) {
    // Widened before multiplying, as the product of two ints may not fit an int.
    return static_cast<std::int64_t>(r.w) * r.h;
}

TextureRect bounds(const TextureRect& a, const TextureRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool contains(const TextureRect& outer, const TextureRect& in) {
    return in.x >= outer.x && in.y >= outer.y && in.x + in.w <= outer.x + outer.w &&
           in.y + in.h <= outer.y + outer.h;
}

std::int64_t overlap(const TextureRect& a, const TextureRect& b) {
    const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? static_cast<std::int64_t>(w) * h : 0;
}

// What joining two rectangles draws that neither of them needed.
std::int64_t join_cost(const TextureRect& a, const TextureRect& b) {
    // The overlap was subtracted twice and is added back. Two 10 x 10 squares side by side cost
    // 200 - 100 - 100 = 0; with a gap of 10 between them, 300 - 200 = 100.
    return area(bounds(a, b)) - area(a) - area(b) + overlap(a, b);
}

}  // namespace

std::vector<TextureRect> cover_rects(std::span<const TextureRect> rects, std::size_t max) {
    std::vector<TextureRect> out;
    out.reserve(rects.size());
    for (const TextureRect& r : rects)
        if (r.w > 0 && r.h > 0) out.push_back(r);
    if (out.empty()) return out;
    // A limit of zero could not cover anything, so it counts as one.
    max = std::max<std::size_t>(max, 1);
    // Many pieces (a remote screen with tiles changed all over): first one box per cell of
    // an 8 x 8 grid over their bounds, so the pairwise joining below stays cheap.
    constexpr std::size_t kGrid = 8;
    if (out.size() > kGrid * kGrid) {
        TextureRect all = out[0];
        for (const TextureRect& r : out) all = bounds(all, r);
        std::vector<TextureRect> cell(kGrid * kGrid);
        std::vector<bool> used(kGrid * kGrid, false);
        for (const TextureRect& r : out) {
            // The centre picks the cell: 250 into bounds 800 wide gives 250 * 8 / 800 = 2. Boxes
            // may therefore reach beyond their cell and overlap. Empty rectangles are already
            // gone, so the divisor is at least 1.
            const std::size_t cx =
                std::min(kGrid - 1, static_cast<std::size_t>(r.x + r.w / 2 - all.x) * kGrid /
                                        static_cast<std::size_t>(all.w));
            const std::size_t cy =
                std::min(kGrid - 1, static_cast<std::size_t>(r.y + r.h / 2 - all.y) * kGrid /
                                        static_cast<std::size_t>(all.h));
            const std::size_t k = cy * kGrid + cx;
            cell[k] = used[k] ? bounds(cell[k], r) : r;
            used[k] = true;
        }
        out.clear();
        for (std::size_t k = 0; k < cell.size(); ++k)
            if (used[k]) out.push_back(cell[k]);
    }
    // A rectangle inside another adds nothing (the same piece damaged in several frames).
    for (std::size_t i = 0; i < out.size();) {
        bool inside = false;
        // Equal rectangles contain each other; the j < i test drops only the later one, where
        // otherwise both would go.
        for (std::size_t j = 0; j < out.size() && !inside; ++j)
            inside = j != i && contains(out[j], out[i]) && (!contains(out[i], out[j]) || j < i);
        if (inside)
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // Each round joins the pair that adds the least extra area. More than max, which is at least
    // 1, means a pair exists.
    while (out.size() > max) {
        std::size_t bi = 0, bj = 1;
        std::int64_t best = INT64_MAX;
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = i + 1; j < out.size(); ++j)
                if (const std::int64_t c = join_cost(out[i], out[j]); c < best) {
                    best = c;
                    bi = i;
                    bj = j;
                }
        out[bi] = bounds(out[bi], out[bj]);
        // bj is always greater than bi, so erasing it leaves the joined box in place.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return out;
}

Damage DamageHistory::region(const Damage& damage, int age) const {
    // A buffer of age n needs n - 1 earlier frames: age 1 adds none, age 3 adds past_[0] and
    // past_[1]. An age of zero or less, or one beyond the history, means a whole redraw.
    if (damage.full || age <= 0 || static_cast<std::size_t>(age - 1) > past_.size())
        return Damage::whole();
    Damage out = damage;
    for (int k = 0; k + 1 < age; ++k) {
        const Damage& d = past_[static_cast<std::size_t>(k)];
        if (d.full) return Damage::whole();
        out.rects.insert(out.rects.end(), d.rects.begin(), d.rects.end());
    }
    return out;
}

void DamageHistory::presented(const Damage& damage) {
    // The newest frame goes first, so past_[k] is the damage k + 1 frames back, as region()
    // expects.
    past_.push_front(damage);
    while (past_.size() > static_cast<std::size_t>(kKept - 1)) past_.pop_back();
}

}  // namespace tavro
