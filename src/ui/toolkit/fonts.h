#pragma once
// The interface's fonts, embedded at build time: DejaVu Sans, Sans Bold and Sans Mono.
// Every (family, size) a screen asks for is baked at size x pixels-per-point, never
// scaled from a neighbour: a size asked for the first time is drawn with the nearest
// baked one for that frame and baked before the next, and every font is baked again
// when the pixels per point (the zoom) change.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiIO;

namespace tavro::ui {

enum class FontFamily : std::uint8_t { Proportional, Monospace, Semibold, Bold };
enum class TextStyle { Small, Body, Button, Heading, Monospace };

struct FontId {
    FontFamily family = FontFamily::Proportional;
    float size = 13.5f;  // points
    bool operator==(const FontId&) const = default;
};
inline constexpr FontId proportional(float size) {
    return {FontFamily::Proportional, size};
}
inline constexpr FontId semibold(float size) {
    return {FontFamily::Semibold, size};
}
inline constexpr FontId bold(float size) {
    return {FontFamily::Bold, size};
}
inline constexpr FontId monospace(float size) {
    return {FontFamily::Monospace, size};
}

// The sizes and families of the text styles of the theme.
struct TextStyleFont {
    float size;  // points
    FontFamily family;
};
TextStyleFont text_style_font(TextStyle s);
FontId text_style(TextStyle s);

// The embedded TrueType file of a family ("ui-semibold" uses the bold face: DejaVu has
// no semibold).
std::span<const std::uint8_t> font_file(FontFamily f);

// Zero-terminated glyph ranges for a font. Text sizes cover what the text table uses
// and what DejaVu has for outside text (peer names, chat): Latin with its extensions,
// Greek, Cyrillic and the common punctuation and symbols. Display sizes (monospace from
// 20 points, bold headings) show only table texts and digits, and get Latin and
// punctuation alone, which keeps the atlas small.
const unsigned short* glyph_ranges(FontId id);
const unsigned short* glyph_ranges();  // the text-size ranges

class Fonts {
  public:
    Fonts();

    // The font baked for `id`; when there is none yet, the nearest baked size of the
    // family (any family as a last resort, nullptr before the first build), and `id` is
    // remembered for the next build.
    ImFont* get(FontId id);
    // Adds `id` to the fonts of the next build without asking for it.
    void want(FontId id);

    // True when a font was asked for that is not baked, or `pixels_per_point` differs
    // from the one of the last build.
    bool needs_build(float pixels_per_point) const;
    // Clears `atlas` and bakes every wanted font at pixels_per_point times its size.
    // The atlas is built but not uploaded.
    void build(ImFontAtlas& atlas, float pixels_per_point);

    float pixels_per_point() const { return ppp_; }
    std::size_t baked_count() const { return baked_.size(); }

  private:
    struct Baked {
        FontId id;
        ImFont* font;
    };
    std::vector<FontId> wanted_;
    std::vector<Baked> baked_;
    float ppp_ = 0;
    bool missing_ = true;
};

// The atlas of a build, to upload as a texture.
struct AtlasPixels {
    unsigned char* rgba = nullptr;  // owned by the atlas until set_font_texture
    int width = 0, height = 0;
};
// Bakes the wanted fonts into the context's atlas at `pixels_per_point`, makes the body
// font the default and scales ImGui's own text back to points.
AtlasPixels bake_fonts(Fonts& fonts, ImGuiIO& io, float pixels_per_point);
// Hands the uploaded atlas to ImGui and frees the atlas's pixels.
void set_font_texture(ImGuiIO& io, void* texture);

}  // namespace tavro::ui
