#include "platform/raster_soft.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

#include "platform/image.h"
#include "platform/render_soft.h"
#include "tests/ui/golden.h"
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
