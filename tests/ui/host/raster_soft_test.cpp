#include "platform/raster_soft.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/image.h"
#include "platform/render_soft.h"
#include "tests/ui/golden.h"
#include "tests/ui/host/raster_reference.h"
#include "ui/host/test_scene.h"
#include "ui/toolkit/fonts.h"

using namespace tavro;

namespace {

// One toolkit context, drawing through ImGui's own draw lists.
struct Ctx {
    ImGuiContext* ctx;
    SoftRaster raster;
    ui::Fonts fonts;
    Ctx(float w, float h, float scale) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = 1.0f / 60;
        for (auto fam : {ui::FontFamily::Monospace, ui::FontFamily::Semibold, ui::FontFamily::Bold})
            fonts.want({fam, 13.5f});
        fonts.build(*io.Fonts, scale);
        io.FontGlobalScale = 1.0f / scale;
        unsigned char* px;
        int tw, th;
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
        io.Fonts->SetTexID(raster.create_texture(tw, th, px));
        ImGui::NewFrame();
    }
    ~Ctx() { ImGui::DestroyContext(ctx); }
    ImDrawList* dl() { return ImGui::GetBackgroundDrawList(); }
    std::vector<std::uint32_t> draw(int pw, int ph, int threads = 1,
                                    std::uint32_t clear = 0x080808) {
        ImGui::Render();
        std::vector<std::uint32_t> buf(static_cast<std::size_t>(pw) * ph, clear);
        raster.render(*ImGui::GetDrawData(), buf.data(), pw, ph, threads);
        return buf;
    }
};

std::vector<std::uint32_t> render_scene(float scale, int threads) {
    const float w = 256, h = 192;
    Ctx c(w, h, scale);
    TextureId tex = c.raster.create_texture(64, 64, ui::test_scene_texture().pixels.data());
    const RgbaImage patch = ui::test_scene_patch();
    EXPECT_TRUE(c.raster.update_texture(tex, 24, 24, 16, 16, patch.pixels.data(), 64));
    ui::draw_test_scene(c.dl(), c.fonts, w, h, tex);
    return c.draw(static_cast<int>(w * scale), static_cast<int>(h * scale), threads);
}

void check_golden(const std::vector<std::uint32_t>& buf, int w, int h, const std::string& name) {
    test::check_golden(words_to_rgba(buf.data(), w, h), name);
}

// Textures known to the rasteriser under test and to the reference alike.
struct SharedTextures {
    test::ReferenceRaster ref;
    ImTextureID font = nullptr, rgba = nullptr, nearest = nullptr;
    SharedTextures(Ctx& c) {
        unsigned char* px;
        int tw, th;
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
        font = io.Fonts->TexID;
        ref.add_texture(font, tw, th, px, false);
        // A see-through picture (so the triangle path draws it), and a small one drawn
        // without blending texels.
        RgbaImage img = ui::test_scene_texture();
        for (int i = 0; i < img.width * img.height; ++i)
            img.pixels[i * 4 + 3] = static_cast<std::uint8_t>(255 - (i * 7) % 200);
        rgba = c.raster.create_texture(img.width, img.height, img.pixels.data());
        ref.add_texture(rgba, img.width, img.height, img.pixels.data(), false);
        RgbaImage small(5, 3);
        for (std::size_t i = 0; i < small.pixels.size(); ++i)
            small.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        nearest = c.raster.create_texture(5, 3, small.pixels.data(), true);
        ref.add_texture(nearest, 5, 3, small.pixels.data(), true);
    }
};

// Every kind of triangle the toolkit and the pages make (anti-aliased discs, strokes,
// rounded cards, text, images, gradients), and many kinds they never make (slivers, exact
// horizontal and vertical edges, corners on pixel centres, texture coordinates that vary
// over flat colours, shapes far past the window), under changing clip rectangles.
void draw_varied_scene(ImDrawList* dl, const SharedTextures& tx, float w, float h,
                       std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto colour = [&](bool opaque) {
        return IM_COL32(pick(256), pick(256), pick(256), opaque ? 255 : pick(256));
    };
    // A position: anywhere, on a 1/256 grid, on a half-pixel grid, or on a pixel centre.
    auto coord = [&](float lo, float hi) {
        float v = uni(lo, hi);
        switch (pick(4)) {
            case 0:
                return v;
            case 1:
                return std::round(v * 256) / 256;
            case 2:
                return std::round(v * 2) / 2;
            default:
                return std::floor(v) + 0.5f;
        }
    };
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    // A channel (red, then alpha) rising by 4 over 2^18 pixels from a corner 32767 pixels
    // left of the window: at scale 1 its 16.16 start is exactly half-way between two
    // steps, and rounding it the other way changes the first pixel's colour.
    for (int k = 0; k < 2; ++k) {
        dl->PushClipRect(ImVec2(0, 4.0f * k), ImVec2(w, 4.0f * k + 4));
        dl->PrimReserve(3, 3);
        const float x0 = -32767, far = 262144;
        const ImU32 lo = k ? IM_COL32(255, 255, 255, 0) : IM_COL32(0, 90, 30, 255);
        const ImU32 hi = k ? IM_COL32(255, 255, 255, 4) : IM_COL32(4, 90, 30, 255);
        const ImVec2 p[3] = {{x0, 0}, {x0 + far, 0}, {x0, far}};
        const ImU32 c[3] = {lo, hi, lo};
        for (int v = 0; v < 3; ++v) {
            dl->PrimWriteVtx(p[v], white, c[v]);
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(dl->_VtxCurrentIdx - 1));
        }
        dl->PopClipRect();
    }
    ImFont* font = ImGui::GetFont();
    for (int i = 0; i < 500; ++i) {
        if (pick(20) == 0) {
            if (pick(2) == 0 && dl->_ClipRectStack.Size > 1) {
                dl->PopClipRect();
            } else {
                const ImVec2 a(uni(-10, w), uni(-10, h));
                dl->PushClipRect(a, ImVec2(a.x + uni(0, w), a.y + uni(0, h)), pick(2) == 0);
            }
        }
        const ImVec2 c(coord(-20, w + 20), coord(-20, h + 20));
        const float r = pick(3) == 0 ? uni(0.1f, 3) : uni(1, 40);
        const ImU32 col = colour(pick(3) == 0);
        switch (pick(12)) {
            case 0:
                dl->AddCircleFilled(c, r, col, pick(3) == 0 ? 3 + pick(20) : 0);
                break;
            case 1:
                dl->AddCircle(c, r, col, 0, uni(0.3f, 6));
                break;
            case 2:
                dl->AddRectFilled(c, ImVec2(c.x + uni(0, 120), c.y + uni(0, 80)), col, uni(0, 14));
                break;
            case 3:
                dl->AddRect(c, ImVec2(c.x + uni(0, 120), c.y + uni(0, 80)), col, uni(0, 14), 0,
                            uni(0.5f, 4));
                break;
            case 4: {
                ImVec2 pts[9];
                for (ImVec2& p : pts) p = ImVec2(c.x + uni(-40, 40), c.y + uni(-40, 40));
                dl->AddPolyline(pts, 2 + pick(8), col, pick(2) ? ImDrawFlags_Closed : 0,
                                uni(0.2f, 9));
                break;
            }
            case 5:
                dl->AddBezierCubic(c, ImVec2(c.x + uni(-60, 60), c.y + uni(-60, 60)),
                                   ImVec2(c.x + uni(-60, 60), c.y + uni(-60, 60)),
                                   ImVec2(c.x + uni(-60, 60), c.y + uni(-60, 60)), col,
                                   uni(0.5f, 5));
                break;
            case 6:
                dl->AddText(font, uni(8, 30), c, col,
                            "Tulpo'dan ipucu: kolunu uzat, şifreyi yenile");
                break;
            case 7:
                dl->AddImage(pick(2) ? tx.rgba : tx.nearest, c,
                             ImVec2(c.x + uni(1, 90), c.y + uni(1, 60)),
                             ImVec2(uni(-0.2f, 0.5f), uni(-0.2f, 0.5f)),
                             ImVec2(uni(0.5f, 1.2f), uni(0.5f, 1.2f)), col);
                break;
            case 8:
                dl->AddRectFilledMultiColor(c, ImVec2(c.x + uni(0, 90), c.y + uni(0, 60)),
                                            colour(false), colour(true), colour(false),
                                            colour(true));
                break;
            default: {
                // Raw triangles, one vertex at a time.
                const int colours = pick(3);  // one colour, alpha varying, all varying
                const int uvs = pick(4);      // white pixel, atlas, picture, nearest texture
                const ImTextureID tex = uvs == 2 ? tx.rgba : uvs == 3 ? tx.nearest : tx.font;
                dl->PushTextureID(tex);
                dl->PrimReserve(3, 3);
                const float size = pick(3) == 0 ? uni(0.05f, 2) : uni(1, 200);
                const bool flat_edge = pick(4) == 0;
                ImVec2 p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = ImVec2(coord(c.x - size, c.x + size), coord(c.y - size, c.y + size));
                if (flat_edge) (pick(2) ? p[1].y : p[1].x) = pick(2) ? p[0].y : p[0].x;
                if (flat_edge && pick(2)) p[1] = ImVec2(p[1].x, p[0].y);
                const ImU32 base = colour(false);
                for (int k = 0; k < 3; ++k) {
                    ImU32 vc = base;
                    if (colours == 1) vc = (base & 0x00ffffffu) | (ImU32(pick(256)) << 24);
                    if (colours == 2) vc = colour(false);
                    const ImVec2 uv = uvs == 0 ? white : ImVec2(uni(-0.1f, 1.1f), uni(-0.1f, 1.1f));
                    dl->PrimWriteVtx(p[k], uv, vc);
                    dl->PrimWriteIdx(static_cast<ImDrawIdx>(dl->_VtxCurrentIdx - 1));
                }
                dl->PopTextureID();
                break;
            }
        }
    }
    while (dl->_ClipRectStack.Size > 1) dl->PopClipRect();
}

}  // namespace

TEST(SoftRaster, SceneMatchesGoldensAtScaleOneAndTwo) {
    const auto one = render_scene(1.0f, 1);
    check_golden(one, 256, 192, "scene_1x.png");
    const auto two = render_scene(2.0f, 1);
    check_golden(two, 512, 384, "scene_2x.png");
    // Bands drawn in parallel give the very same pixels.
    EXPECT_EQ(render_scene(2.0f, 5), two);
}

TEST(SoftRaster, SharedEdgesCoverEachPixelOnce) {
    // A fan of translucent triangles around one centre, plus a quad split along its
    // diagonal: any pixel drawn twice or skipped shows as a different value.
    Ctx c(64, 64, 1.0f);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    ImDrawList* dl = c.dl();
    const ImU32 col = IM_COL32(255, 255, 255, 128);
    const ImVec2 ctr(31.37f, 29.81f);
    const ImVec2 ring[] = {{2.1f, 3.3f},   {30.5f, 1.2f},  {61.7f, 4.9f}, {62.2f, 33.3f},
                           {60.1f, 61.6f}, {33.3f, 62.8f}, {1.4f, 60.2f}, {3.9f, 30.0f}};
    dl->PrimReserve(8 * 3, 8 * 3);
    for (int i = 0; i < 8; ++i) {
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(ctr, uv, col);
        dl->PrimWriteVtx(ring[i], uv, col);
        dl->PrimWriteVtx(ring[(i + 1) % 8], uv, col);
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    }
    const auto buf = c.draw(64, 64, 1, 0);
    // Inside the ring (well away from its outer edge) every pixel holds one layer.
    for (int y = 12; y < 52; ++y)
        for (int x = 12; x < 52; ++x) ASSERT_EQ(buf[y * 64 + x], 0x808080u) << x << "," << y;
}

TEST(SoftRaster, ClipColourAndTextureSampling) {
    Ctx c(32, 32, 1.0f);
    // A 2x1 texture, sampled at texel centres: exact texel values, modulated by colour.
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    TextureId t = c.raster.create_texture(2, 1, px);
    ImDrawList* dl = c.dl();
    dl->PushTextureID(t);
    dl->PrimReserve(6, 4);
    dl->PrimRectUV(ImVec2(0, 0), ImVec2(2, 1), ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, 255));
    dl->PopTextureID();
    // Clipped fill: only x in [10, 20) and y in [10, 12) are drawn.
    dl->PushClipRect(ImVec2(10, 10), ImVec2(20, 12));
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(32, 32), IM_COL32(0, 255, 0, 255));
    dl->PopClipRect();
    // Vertex colours across a rectangle: left black, right blue, interpolated.
    dl->AddRectFilledMultiColor(ImVec2(0, 20), ImVec2(4, 21), IM_COL32(0, 0, 0, 255),
                                IM_COL32(0, 0, 255, 255), IM_COL32(0, 0, 255, 255),
                                IM_COL32(0, 0, 0, 255));
    const auto buf = c.draw(32, 32);
    EXPECT_EQ(buf[0], 0xff0000u);
    EXPECT_EQ(buf[1], 0x0000ffu);
    EXPECT_EQ(buf[2], 0x080808u);
    EXPECT_EQ(buf[10 * 32 + 10], 0x00ff00u);
    EXPECT_EQ(buf[11 * 32 + 19], 0x00ff00u);
    EXPECT_EQ(buf[12 * 32 + 10], 0x080808u);
    EXPECT_EQ(buf[10 * 32 + 20], 0x080808u);
    EXPECT_EQ(buf[9 * 32 + 15], 0x080808u);
    // Pixel centres at 0.5, 1.5, 2.5, 3.5 of 4: blue 32, 96, 159, 223 (rounded).
    EXPECT_EQ(buf[20 * 32 + 0], 32u);
    EXPECT_EQ(buf[20 * 32 + 1], 96u);
    EXPECT_EQ(buf[20 * 32 + 2], 159u);
    EXPECT_EQ(buf[20 * 32 + 3], 223u);
    // Partial updates out of range are refused and leave the texture alone.
    EXPECT_FALSE(c.raster.update_texture(t, 1, 0, 2, 1, px, 8));
    EXPECT_FALSE(c.raster.update_texture(t, -1, 0, 1, 1, px, 8));
    EXPECT_FALSE(c.raster.update_texture(nullptr, 0, 0, 1, 1, px, 8));
    EXPECT_TRUE(c.raster.update_texture(t, 1, 0, 1, 1, px, 4));
}

TEST(SoftRaster, HostileGeometryIsSkipped) {
    Ctx c(16, 16, 1.0f);
    ImDrawList* dl = c.dl();
    const float nan = __builtin_nanf("");
    dl->AddTriangleFilled(ImVec2(nan, 0), ImVec2(10, 0), ImVec2(0, 10), IM_COL32_WHITE);
    dl->AddTriangleFilled(ImVec2(-1e30f, 0), ImVec2(1e30f, 0), ImVec2(0, 1e30f), IM_COL32_WHITE);
    dl->AddRectFilled(ImVec2(2, 2), ImVec2(4, 4), IM_COL32(255, 0, 0, 255));
    const auto buf = c.draw(16, 16);
    EXPECT_EQ(buf[2 * 16 + 2], 0xff0000u);
    EXPECT_EQ(buf[10 * 16 + 10], 0x080808u);
}

TEST(SoftRaster, AThrowingDrawCallbackFailsTheFrameOnTheCallingThread) {
    // A callback that throws from a band worker reaches the thread that asked for the
    // frame (whose own handling takes it) instead of ending the program from the worker.
    for (int threads : {1, 4}) {
        Ctx c(64, 64, 1.0f);
        c.dl()->AddCallback([](const ImDrawList*, const ImDrawCmd*) { throw std::bad_alloc(); },
                            nullptr);
        EXPECT_THROW(c.draw(64, 64, threads), std::bad_alloc) << threads;
    }
}

TEST(Fonts, EveryFamilyHasTheTurkishLettersAndPunctuation) {
    ImFontAtlas atlas;
    ui::Fonts fonts;
    using ui::FontFamily;
    for (auto fam : {FontFamily::Monospace, FontFamily::Semibold, FontFamily::Bold})
        fonts.want({fam, 13.5f});
    fonts.build(atlas, 1.0f);
    const char32_t needed[] = {U'ç', U'ğ', U'ı', U'İ', U'ö', U'ş', U'ü', U'Ç', U'Ğ', U'Ş',
                               U'–', U'—', U'“', U'”', U'•', U'…', U'→', U'↔', U'−', U'·'};
    for (FontFamily fam : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Semibold,
                           FontFamily::Bold}) {
        ImFont* f = fonts.get({fam, 13.5f});
        ASSERT_NE(f, nullptr);
        for (char32_t ch : needed)
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr)
                << static_cast<int>(fam) << " U+" << std::hex << static_cast<unsigned>(ch);
    }
    // Text styles map to the sizes and families the interface uses.
    EXPECT_EQ(ui::text_style_font(ui::TextStyle::Heading).size, 20.0f);
    EXPECT_EQ(ui::text_style_font(ui::TextStyle::Heading).family, FontFamily::Bold);
    EXPECT_EQ(ui::text_style_font(ui::TextStyle::Monospace).size, 12.5f);
    EXPECT_EQ(fonts.get({FontFamily::Proportional, 12.0f})->FontSize, 12.0f);
    // A size asked for the first time is drawn with the nearest one, then baked.
    EXPECT_FALSE(fonts.needs_build(1.0f));
    EXPECT_EQ(fonts.get({FontFamily::Bold, 19.0f})->FontSize, 20.0f);
    EXPECT_TRUE(fonts.needs_build(1.0f));
    fonts.build(atlas, 1.0f);
    EXPECT_EQ(fonts.get({FontFamily::Bold, 19.0f})->FontSize, 19.0f);
    // Another zoom bakes everything again, at size x pixels per point.
    EXPECT_TRUE(fonts.needs_build(1.25f));
    fonts.build(atlas, 1.25f);
    EXPECT_EQ(fonts.get({FontFamily::Bold, 19.0f})->FontSize, 19.0f * 1.25f);
}

TEST(Fonts, TextSizesCoverGreekAndCyrillicNamesDisplaySizesStaySmall) {
    ImFontAtlas atlas;
    ui::Fonts fonts;
    fonts.want(ui::monospace(34.0f));
    fonts.build(atlas, 1.0f);
    ImFont* body = fonts.get(ui::text_style(ui::TextStyle::Body));
    for (char32_t ch : {U'Ω', U'λ', U'Ж', U'я', U'Ł', U'ẞ', U'€', U'✓'})
        EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr)
            << " U+" << std::hex << static_cast<unsigned>(ch);
    // Digit displays (the 34-point ID) hold Latin and punctuation only.
    ImFont* big = fonts.get(ui::monospace(34.0f));
    EXPECT_NE(big->FindGlyphNoFallback(U'7'), nullptr);
    EXPECT_NE(big->FindGlyphNoFallback(U'—'), nullptr);
    EXPECT_EQ(big->FindGlyphNoFallback(U'Ж'), nullptr);
}

TEST(SoftRaster, PicturesGoThroughTheScalerUntilTheyLoseTheirOpacity) {
    // An opaque 8x4 picture: its colours land swapped into the scaler's layout and come out
    // as they went in, through the scaler (1:1, texel centres on pixel centres) and
    // through the triangle path (a tinted copy) alike.
    RgbaImage pic(8, 4);
    for (int i = 0; i < 32; ++i) {
        pic.pixels[i * 4 + 0] = static_cast<std::uint8_t>(10 + i);
        pic.pixels[i * 4 + 1] = static_cast<std::uint8_t>(100 + i);
        pic.pixels[i * 4 + 2] = static_cast<std::uint8_t>(200 + i);
        pic.pixels[i * 4 + 3] = 255;
    }
    auto expect = [](int i) { return std::uint32_t((10 + i) << 16 | (100 + i) << 8 | (200 + i)); };
    for (bool see_through : {false, true}) {
        Ctx c(16, 16, 1.0f);
        TextureId t = c.raster.create_texture(8, 4, pic.pixels.data());
        if (see_through) {
            const std::uint8_t clear_px[4] = {0, 0, 0, 0};  // one texel becomes transparent
            ASSERT_TRUE(c.raster.update_texture(t, 7, 3, 1, 1, clear_px, 4));
        }
        c.dl()->AddImage(t, ImVec2(0, 0), ImVec2(8, 4));
        c.dl()->AddImage(t, ImVec2(0, 8), ImVec2(8, 12), ImVec2(0, 0), ImVec2(1, 1),
                         IM_COL32(255, 255, 255, 254));
        const auto buf = c.draw(16, 16, 4);
        for (int i = 0; i < 31; ++i) {
            EXPECT_EQ(buf[(i / 8) * 16 + i % 8], expect(i)) << i;
            // 254 of 255 over the dark background: within one step of the texel.
            const std::uint32_t tinted = buf[(8 + i / 8) * 16 + i % 8];
            for (int sh : {0, 8, 16})
                EXPECT_LE(std::abs(int((tinted >> sh) & 255) - int((expect(i) >> sh) & 255)), 1);
        }
        EXPECT_EQ(buf[3 * 16 + 7], see_through ? 0x080808u : expect(31));
    }
}

TEST(SoftRaster, EveryPathDrawsTheReferencePixels) {
    // The rasteriser's paths against the plain first one, exactly: whole frames on one and
    // on several threads, and parts of frames over a clear colour, leaving the rest.
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        const float w = 320, h = 240;
        const int pw = static_cast<int>(w * scale), ph = static_cast<int>(h * scale);
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            Ctx c(w, h, scale);
            SharedTextures tx(c);
            draw_varied_scene(c.dl(), tx, w, h, seed);
            ImGui::Render();
            const ImDrawData& dd = *ImGui::GetDrawData();
            std::vector<std::uint32_t> want(std::size_t(pw) * ph, 0x203040);
            tx.ref.render(dd, want.data(), pw, ph);
            for (int threads : {1, 3}) {
                std::vector<std::uint32_t> got(want.size(), 0x203040);
                c.raster.render(dd, got.data(), pw, ph, threads);
                std::size_t diff = 0;
                for (std::size_t i = 0; i < got.size(); ++i) diff += got[i] != want[i];
                EXPECT_EQ(diff, 0u)
                    << "scale " << scale << " seed " << seed << " threads " << threads;
            }
            // Some 32-pixel tiles, whole or in part, drawn over the clear colour.
            std::mt19937 rng(seed * 77);
            std::vector<TextureRect> rects;
            for (int ty = 0; ty * 32 < ph; ++ty)
                for (int tx0 = 0; tx0 * 32 < pw; ++tx0)
                    if (rng() % 3 == 0) {
                        // Within the tile, so that no two overlap.
                        const int dx = int(rng() % 8), dy = int(rng() % 8);
                        rects.push_back({tx0 * 32 + dx, ty * 32 + dy, 1 + int(rng() % (32 - dx)),
                                         1 + int(rng() % (32 - dy))});
                    }
            std::vector<std::uint32_t> whole(want.size(), 0x203040);
            tx.ref.render(dd, whole.data(), pw, ph);
            std::vector<std::uint32_t> got(want.size(), 0x5a5a5a);
            c.raster.render_rects(dd, got.data(), pw, ph, rects, 0x203040, 2);
            std::size_t diff = 0;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    bool inside = false;
                    for (const TextureRect& r : rects)
                        inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    const std::size_t i = std::size_t(y) * pw + x;
                    diff += got[i] != (inside ? whole[i] : 0x5a5a5au);
                }
            EXPECT_EQ(diff, 0u) << "rects, scale " << scale << " seed " << seed;
        }
    }
}

TEST(SoftRaster, PicturesScaleToThePixelsTheirTrianglesSample) {
    // The scaler against the triangle path on the same texels: a copy of the picture with one
    // texel made transparent, out of the sampling's reach, is no longer opaque and goes the
    // triangle path. Picture sizes, scales up and down, offsets, texture rectangles reaching
    // past the edges, the window's pixels per point, clip rectangles, and parts of the
    // window drawn alone (the scaler's pixels do not depend on which part is drawn).
    std::uint32_t seed = 20240611;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * (next() % 65536) / 65535.0f; };
    Ctx c(160, 120, 1.0f);
    ImGui::Render();
    int scaled = 0;
    for (int n = 0; n < 160; ++n) {
        const float scale = std::array<float, 4>{1.0f, 1.25f, 1.5f, 2.0f}[n % 4];
        // The transparent texel two rows below the picture (else two columns right of it),
        // beyond the reach of any sample of the picture.
        const bool extra_row = n % 2 == 0;
        const int tw = 2 + static_cast<int>(next() % 200), th = 2 + static_cast<int>(next() % 150);
        const int fw = tw + (extra_row ? 0 : 2), fh = th + (extra_row ? 2 : 0);
        RgbaImage pic(fw, fh);
        for (std::size_t i = 0; i < pic.pixels.size(); ++i)
            pic.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(next());
        TextureId opaque = c.raster.create_texture(fw, fh, pic.pixels.data());
        TextureId clear = c.raster.create_texture(fw, fh, pic.pixels.data());
        const std::uint8_t hole[4] = {0, 0, 0, 0};
        ASSERT_TRUE(c.raster.update_texture(clear, fw - 1, fh - 1, 1, 1, hole, 4));

        ImVec2 p0(rnd(-20, 100), rnd(-20, 80)), p1;
        ImVec2 uv0(rnd(-0.2f, 0.5f), rnd(-0.2f, 0.5f)), uv1;
        if (n % 5 == 0) {
            // Texel for pixel, on whole pixels.
            p0 = ImVec2(std::floor(p0.x), std::floor(p0.y));
            p1 = ImVec2(p0.x + tw / scale, p0.y + th / scale);
            uv0 = ImVec2(0, 0);
            uv1 = ImVec2(static_cast<float>(tw) / fw, static_cast<float>(th) / fh);
        } else {
            p1 = ImVec2(p0.x + rnd(0.5f, 150), p0.y + rnd(0.5f, 110));
            uv1 = ImVec2(uv0.x + rnd(0.05f, 1.3f), uv0.y + rnd(0.05f, 1.3f));
            // The sampling stays within the picture's rows (or columns).
            if (extra_row)
                uv1.y = std::min(uv1.y, static_cast<float>(th) / fh);
            else
                uv1.x = std::min(uv1.x, static_cast<float>(tw) / fw);
            uv0.x = std::min(uv0.x, uv1.x - 0.01f);
            uv0.y = std::min(uv0.y, uv1.y - 0.01f);
        }
        const bool clipped = n % 3 != 0;
        // A clip rectangle across part of the picture.
        const ImVec2 cmin(p0.x + rnd(-20, 0.5f * (p1.x - p0.x)),
                          p0.y + rnd(-20, 0.5f * (p1.y - p0.y)));
        const ImVec2 cmax(cmin.x + rnd(1, 100), cmin.y + rnd(1, 80));
        const int pw = static_cast<int>(160 * scale), ph = static_cast<int>(120 * scale);
        auto frame = [&](TextureId t) {
            ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
            ImGui::NewFrame();
            ImDrawList* dl = c.dl();
            dl->AddRectFilled(ImVec2(0, 0), ImVec2(160, 120), IM_COL32(30, 60, 90, 255));
            if (clipped) dl->PushClipRect(cmin, cmax, true);
            dl->AddImage(t, p0, p1, uv0, uv1);
            if (clipped) dl->PopClipRect();
            ImGui::Render();
            return ImGui::GetDrawData();
        };
        std::vector<std::uint32_t> want(static_cast<std::size_t>(pw) * ph, 0x080808);
        c.raster.render(*frame(clear), want.data(), pw, ph, 1);
        ASSERT_EQ(c.raster.pictures_scaled(), 0u);
        std::vector<std::uint32_t> got(want.size(), 0x080808);
        c.raster.render(*frame(opaque), got.data(), pw, ph, 1 + n % 3);
        scaled += static_cast<int>(c.raster.pictures_scaled());
        std::size_t bad = 0, first_bad = SIZE_MAX;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) {
                if (first_bad == SIZE_MAX) first_bad = i;
                ++bad;
            }
        ASSERT_EQ(bad, 0u) << "first at " << first_bad % pw << "," << first_bad / pw << ": "
                           << std::hex << (first_bad < got.size() ? got[first_bad] : 0) << " for "
                           << (first_bad < got.size() ? want[first_bad] : 0) << std::dec
                           << "; case " << n << ": " << tw << "x" << th << " at " << p0.x << ","
                           << p0.y << " to " << p1.x << "," << p1.y << " uv " << uv0.x << ","
                           << uv0.y << " to " << uv1.x << "," << uv1.y << " scale " << scale;
        // Parts of the window drawn alone hold the same pixels; the rest stays as it was.
        std::vector<TextureRect> parts;
        for (int k = 0; k < 3; ++k) {
            const int x = static_cast<int>(next() % pw), y = static_cast<int>(next() % ph);
            parts.push_back({x, y, 1 + static_cast<int>(next() % (pw - x)),
                             1 + static_cast<int>(next() % (ph - y))});
        }
        std::vector<std::uint32_t> part(want.size(), 0xDEADBE);
        c.raster.render_rects(*frame(opaque), part.data(), pw, ph, parts, 0x080808, 2);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                bool in = false;
                for (const TextureRect& r : parts)
                    in = in || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
                const std::size_t i = static_cast<std::size_t>(y) * pw + x;
                ASSERT_EQ(part[i], in ? want[i] : 0xDEADBEu)
                    << "case " << n << " at " << x << "," << y;
            }
        c.raster.destroy_texture(opaque);
        c.raster.destroy_texture(clear);
    }
    // Nearly every case reaches the scaler (a picture may fall outside the window or clip).
    EXPECT_GT(scaled, 140);
}
