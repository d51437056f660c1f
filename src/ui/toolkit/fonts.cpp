// Font baking: the wanted (family, size) list, glyph ranges, and the nearest-size
// stand-in for a font asked for in the middle of a frame.
#include "ui/toolkit/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

extern "C" {
extern const std::uint8_t tavro_font_sans_start[], tavro_font_sans_end[];
extern const std::uint8_t tavro_font_bold_start[], tavro_font_bold_end[];
extern const std::uint8_t tavro_font_mono_start[], tavro_font_mono_end[];
}

namespace tavro::ui {

TextStyleFont text_style_font(TextStyle s) {
    switch (s) {
        case TextStyle::Small:
            return {12.0f, FontFamily::Proportional};
        case TextStyle::Body:
            return {13.5f, FontFamily::Proportional};
        case TextStyle::Button:
            return {13.5f, FontFamily::Proportional};
        case TextStyle::Heading:
            return {20.0f, FontFamily::Bold};
        case TextStyle::Monospace:
            break;
    }
    return {12.5f, FontFamily::Monospace};
}

FontId text_style(TextStyle s) {
    const TextStyleFont f = text_style_font(s);
    return {f.family, f.size};
}

std::span<const std::uint8_t> font_file(FontFamily f) {
    switch (f) {
        case FontFamily::Proportional:
            return {tavro_font_sans_start, tavro_font_sans_end};
        case FontFamily::Monospace:
            return {tavro_font_mono_start, tavro_font_mono_end};
        case FontFamily::Semibold:
        case FontFamily::Bold:
            break;
    }
    return {tavro_font_bold_start, tavro_font_bold_end};
}

const unsigned short* glyph_ranges() {
    static const unsigned short ranges[] = {
        0x0020, 0x024F,  // Latin: Basic, Latin-1, Extended-A (Turkish) and -B
        0x0370, 0x03FF,  // Greek and Coptic
        0x0400, 0x052F,  // Cyrillic and its supplement
        0x1E00, 0x1EFF,  // Latin Extended Additional
        0x2000, 0x206F,  // general punctuation: dashes, quotes, bullet, ellipsis
        0x20A0, 0x20BF,  // currency signs
        0x2100, 0x214F,  // letterlike symbols
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators (minus sign)
        0x25A0, 0x25FF,  // geometric shapes
        0x2600, 0x26FF,  // miscellaneous symbols
        0x2700, 0x27BF,  // dingbats (check marks)
        0,
    };
    return ranges;
}

namespace {

const unsigned short* display_ranges() {
    static const unsigned short ranges[] = {
        0x0020, 0x017F,  // Latin, Latin-1, Extended-A
        0x2000, 0x206F,  // general punctuation
        0x2190, 0x21FF,  // arrows
        0x2212, 0x2212,  // minus sign
        0,
    };
    return ranges;
}

bool is_display(FontId id) {
    return (id.family == FontFamily::Monospace && id.size >= 20.0f) ||
           (id.family == FontFamily::Bold && id.size >= 18.0f);
}

}  // namespace

const unsigned short* glyph_ranges(FontId id) {
    return is_display(id) ? display_ranges() : glyph_ranges();
}

Fonts::Fonts() {
    // The theme's text styles; the default font (body) first.
    for (TextStyle s : {TextStyle::Body, TextStyle::Small, TextStyle::Heading, TextStyle::Monospace,
                        TextStyle::Button})
        want(text_style(s));
}

void Fonts::want(FontId id) {
    if (!(id.size > 0.0f) || !(id.size < 512.0f)) return;
    if (std::find(wanted_.begin(), wanted_.end(), id) != wanted_.end()) return;
    wanted_.push_back(id);
    missing_ = true;
}

ImFont* Fonts::get(FontId id) {
    ImFont* nearest = nullptr;
    float best = 0;
    for (const Baked& b : baked_) {
        if (b.id == id) return b.font;
        const float d = std::fabs(b.id.size - id.size) + (b.id.family == id.family ? 0 : 1000);
        if (!nearest || d < best) {
            nearest = b.font;
            best = d;
        }
    }
    want(id);
    return nearest;
}

bool Fonts::needs_build(float pixels_per_point) const {
    return missing_ || pixels_per_point != ppp_;
}

void Fonts::build(ImFontAtlas& atlas, float pixels_per_point) {
    atlas.Clear();
    baked_.clear();
    float ppp = pixels_per_point;
    if (!(ppp > 0.1f) || !(ppp < 8.0f)) ppp = 1.0f;
    for (const FontId& id : wanted_) {
        auto file = font_file(id.family);
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the data is static
        // Horizontal oversampling sharpens small text; large glyphs do not need it.
        cfg.OversampleH = id.size * ppp >= 18.0f ? 1 : 2;
        cfg.OversampleV = 1;
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(file.data()),
                                                  static_cast<int>(file.size()), id.size * ppp,
                                                  &cfg, glyph_ranges(id));
        if (font) baked_.push_back({id, font});
    }
    atlas.Build();
    ppp_ = pixels_per_point;
    missing_ = false;
}

AtlasPixels bake_fonts(Fonts& fonts, ImGuiIO& io, float pixels_per_point) {
    fonts.build(*io.Fonts, pixels_per_point);
    io.FontDefault = fonts.get(text_style(TextStyle::Body));
    io.FontGlobalScale = 1.0f / fonts.pixels_per_point();
    AtlasPixels px;
    io.Fonts->GetTexDataAsRGBA32(&px.rgba, &px.width, &px.height);
    return px;
}

void set_font_texture(ImGuiIO& io, void* texture) {
    io.Fonts->SetTexID(texture);
    io.Fonts->ClearTexData();
}

}  // namespace tavro::ui
