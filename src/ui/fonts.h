#pragma once
// The interface's fonts, embedded at build time: DejaVu Sans, Sans Bold and Sans Mono,
// with the glyphs the texts use (Latin-1, Latin Extended-A for Turkish, and the
// punctuation and arrows of the text table).
#include <cstddef>
#include <cstdint>
#include <span>

struct ImFont;
struct ImFontAtlas;

namespace tavro::ui {

enum class FontFamily { Proportional, Monospace, Semibold, Bold };
enum class TextStyle { Small, Body, Button, Heading, Monospace };

struct TextStyleFont {
    float size;  // points
    FontFamily family;
};
TextStyleFont text_style_font(TextStyle s);

// The embedded TrueType file of a family ("ui-semibold" uses the bold face).
std::span<const std::uint8_t> font_file(FontFamily f);

// Zero-terminated glyph ranges for the atlas.
const unsigned short* glyph_ranges();

// The fonts of one atlas build: one entry per (family, size) the text styles need.
struct FontSet {
    ImFont* fonts[4][3] = {};  // [family][size slot]
    float sizes[4][3] = {};
    // The loaded font of `family` nearest to `size` points.
    ImFont* get(FontFamily family, float size) const;
};

// Clears `atlas` and loads every font at `pixels_per_point` times its point size.
// The atlas is built but not uploaded.
FontSet build_fonts(ImFontAtlas& atlas, float pixels_per_point);

}  // namespace tavro::ui
