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
