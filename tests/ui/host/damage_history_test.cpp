// The GPU renderers' bookkeeping of partial redraws: what a back buffer of a given age
// lacks, how damage is gathered into a few rectangles, and which triangles a piece of the
// window draws.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "platform/damage_history.h"
#include "platform/draw_plan.h"

using namespace tavro;

namespace {

Damage rects(std::vector<TextureRect> r) {
    Damage d;
    d.rects = std::move(r);
    return d;
}

// Every pixel of `in` lies in some rectangle of `out`.
bool covers(const std::vector<TextureRect>& out, const std::vector<TextureRect>& in) {
    for (const TextureRect& r : in)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                bool hit = false;
                for (const TextureRect& o : out)
                    hit = hit || (x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h);
                if (!hit) return false;
            }
    return true;
}

std::int64_t area(const std::vector<TextureRect>& v) {
    std::int64_t a = 0;
    for (const TextureRect& r : v) a += static_cast<std::int64_t>(r.w) * r.h;
    return a;
}

}  // namespace

TEST(CoverRects, FewRectanglesThatHoldEveryPiece) {
    struct Case {
        const char* what;
        std::vector<TextureRect> in;
        std::size_t max;
        std::size_t count;  // expected number of rectangles
        std::int64_t area;  // expected total area, 0: not checked
    };
    std::vector<TextureRect> scattered;
    for (int i = 0; i < 100; ++i) scattered.push_back({(i * 37) % 600, (i * 53) % 400, 3, 2});
    const Case cases[] = {
        {"nothing", {}, 8, 0, 0},
        {"empty pieces are dropped", {{5, 5, 0, 9}, {1, 1, 4, 0}}, 8, 0, 0},
        {"the same piece of several frames",
         {{0, 0, 32, 32}, {0, 0, 32, 32}, {0, 0, 32, 32}},
         8,
         1,
         1024},
        {"a piece inside another", {{0, 0, 64, 64}, {16, 16, 8, 8}}, 8, 1, 4096},
        {"within the limit, untouched", {{0, 0, 10, 10}, {100, 100, 10, 10}}, 8, 2, 200},
        {"the two nearest join first",
         {{0, 0, 10, 10}, {10, 0, 10, 10}, {500, 500, 10, 10}},
         2,
         2,
         300},
        {"one for all", {{0, 0, 10, 10}, {90, 90, 10, 10}}, 1, 1, 10000},
        {"a hundred specks", scattered, 8, 8, 0},
    };
    for (const Case& c : cases) {
        const std::vector<TextureRect> out = cover_rects(c.in, c.max);
        EXPECT_EQ(out.size(), c.count) << c.what;
        EXPECT_TRUE(covers(out, c.in)) << c.what;
        if (c.area) {
            EXPECT_EQ(area(out), c.area) << c.what;
        }
    }
}

TEST(DamageHistory, WhatABufferOfEachAgeLacks) {
    DamageHistory h;
    const TextureRect a{0, 0, 32, 32}, b{64, 0, 32, 32}, c{0, 64, 32, 32}, now{96, 96, 32, 32};
    h.presented(rects({a}));
    h.presented(rects({b}));
    h.presented(rects({c}));
    struct Case {
        int age;
        bool full;
        std::vector<TextureRect> want;
    };
    for (const Case& k :
         {Case{0, true, {}}, Case{1, false, {now}}, Case{2, false, {now, c}},
          Case{3, false, {now, c, b}}, Case{4, false, {now, c, b, a}}, Case{5, true, {}}}) {
        const Damage d = h.region(rects({now}), k.age);
        EXPECT_EQ(d.full, k.full) << "age " << k.age;
        if (!k.full) {
            EXPECT_EQ(d.rects.size(), k.want.size()) << "age " << k.age;
            EXPECT_TRUE(covers(d.rects, k.want)) << "age " << k.age;
            EXPECT_TRUE(covers(k.want, d.rects)) << "age " << k.age;
        }
    }
    // A whole frame among those a buffer missed makes it drawn whole; so does a whole frame
    // now, and forgetting everything.
    h.presented(Damage::whole());
    h.presented(rects({a}));
    EXPECT_FALSE(h.region(rects({now}), 2).full);
    EXPECT_TRUE(h.region(rects({now}), 3).full);
    EXPECT_TRUE(h.region(Damage::whole(), 1).full);
    // Older than what is kept: unknown.
    for (int i = 0; i < DamageHistory::kKept; ++i) h.presented(rects({a}));
    EXPECT_FALSE(h.region(rects({now}), DamageHistory::kKept).full);
    EXPECT_TRUE(h.region(rects({now}), DamageHistory::kKept + 1).full);
    h.clear();
    EXPECT_TRUE(h.region(rects({now}), 2).full);
    EXPECT_FALSE(h.region(rects({now}), 1).full);
}

TEST(DrawPlan, APieceDrawsOnlyTheTrianglesThatReachIt) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(200, 100);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled({10, 10}, {20, 20}, IM_COL32_WHITE);    // left
    dl->AddRectFilled({150, 10}, {160, 20}, IM_COL32_WHITE);  // right
    dl->AddRectFilled({90, 40}, {130, 60}, IM_COL32_WHITE);   // straddles the middle piece
    ImGui::Render();
    const ImDrawData& dd = *ImGui::GetDrawData();

    const DrawPlan whole = plan_draws(dd, 200, 100, {});
    ASSERT_FALSE(whole.steps.empty());
    EXPECT_TRUE(whole.indices.empty());  // the toolkit's own lists serve
    std::uint32_t all = 0;
    for (const DrawStep& s : whole.steps) all += s.count;

    const std::vector<TextureRect> pieces = {{0, 0, 40, 40}, {100, 30, 20, 20}, {0, 80, 40, 20}};
    const DrawPlan part = plan_draws(dd, 200, 100, pieces);
    // Piece by piece: a clear, then its draws, each cut to the piece.
    std::vector<int> draws_per_piece;
    for (const DrawStep& s : part.steps) {
        if (s.kind == DrawStep::Kind::Clear) {
            draws_per_piece.push_back(0);
            continue;
        }
        ASSERT_EQ(s.kind, DrawStep::Kind::Draw);
        ASSERT_FALSE(draws_per_piece.empty());
        const TextureRect& p = pieces[draws_per_piece.size() - 1];
        EXPECT_TRUE(s.rect.x >= p.x && s.rect.y >= p.y && s.rect.x + s.rect.w <= p.x + p.w &&
                    s.rect.y + s.rect.h <= p.y + p.h);
        ++draws_per_piece.back();
        // Only the rectangle under the piece: two triangles.
        EXPECT_EQ(s.count, 6u);
    }
    EXPECT_EQ(draws_per_piece, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(part.indices.size(), 12u);
    EXPECT_LT(part.indices.size(), all);
    ImGui::DestroyContext();
}

TEST(DrawPlan, AnOpaquePictureHidesWhatLiesUnderIt) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(200, 100);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    const auto picture = reinterpret_cast<ImTextureID>(2);
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled({0, 0}, {200, 100}, IM_COL32(10, 20, 30, 255));  // the page under it
    dl->AddImage(picture, {20, 10}, {180, 90});                        // 160 x 80, half size
    dl->AddRectFilled({90, 40}, {110, 60}, IM_COL32_WHITE);            // a cursor above it
    dl->AddImage(picture, {0, 0}, {10, 10}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 128));
    ImGui::Render();
    const ImDrawData& dd = *ImGui::GetDrawData();
    const PictureSize size = [&](TextureId id) -> std::optional<std::pair<int, int>> {
        if (id == picture) return std::make_pair(320, 160);
        return std::nullopt;
    };
    auto pictures_of = [](const DrawPlan& p) {
        std::vector<DrawStep> out;
        for (const DrawStep& s : p.steps)
            if (s.kind == DrawStep::Kind::Picture) out.push_back(s);
        return out;
    };

    // A whole frame: the picture's pixels, its map to texels, nothing drawn under it.
    const DrawPlan whole = plan_draws(dd, 200, 100, {}, size);
    EXPECT_TRUE(whole.own_indices);
    // The picture in pieces (what it surely covers, and its edges in the strips around),
    // together its 160 x 80 pixels once; the tinted one stays triangles.
    const std::vector<DrawStep> pics = pictures_of(whole);
    ASSERT_FALSE(pics.empty());
    std::vector<TextureRect> rects;
    for (const DrawStep& p : pics) {
        rects.push_back(p.rect);
        EXPECT_EQ(p.texture, picture);
        EXPECT_DOUBLE_EQ(p.map.scale_x, 2.0);
        EXPECT_DOUBLE_EQ(p.map.origin_x, -40.0);  // texel 0 at pixel 20
        EXPECT_DOUBLE_EQ(p.map.scale_y, 2.0);
        EXPECT_DOUBLE_EQ(p.map.origin_y, -20.0);
    }
    const TextureRect all = bounds_of(rects);
    EXPECT_EQ(all.x, 20);
    EXPECT_EQ(all.y, 10);
    EXPECT_EQ(all.w, 160);
    EXPECT_EQ(all.h, 80);
    EXPECT_EQ(area(rects), 160 * 80);
    const TextureRect inner{21, 11, 158, 78};
    bool cursor_over = false;
    for (std::size_t i = 0; i < whole.steps.size(); ++i) {
        const DrawStep& s = whole.steps[i];
        const TextureRect cut = intersect(s.rect, inner);
        if (s.kind == DrawStep::Kind::Draw && cut.w > 0 && cut.h > 0) {
            // Only what comes after the picture reaches what it surely covers.
            bool after = false;
            for (std::size_t j = 0; j < i; ++j)
                after = after || whole.steps[j].kind == DrawStep::Kind::Picture;
            EXPECT_TRUE(after) << "step " << i;
            cursor_over = true;
        }
    }
    EXPECT_TRUE(cursor_over);

    // A piece half on the picture: the picture's part is not cleared, the strip is.
    const TextureRect piece[1] = {{0, 32, 64, 32}};
    const DrawPlan part = plan_draws(dd, 200, 100, piece, size);
    std::vector<TextureRect> clears;
    for (const DrawStep& s : part.steps)
        if (s.kind == DrawStep::Kind::Clear) clears.push_back(s.rect);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].x, 0);
    EXPECT_EQ(clears[0].w, 21);
    std::vector<TextureRect> in_piece;
    for (const DrawStep& p : pictures_of(part)) in_piece.push_back(p.rect);
    EXPECT_EQ(area(in_piece), 44 * 32);  // columns 20 to 63
    ImGui::DestroyContext();
}
