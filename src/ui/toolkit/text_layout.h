#pragma once
// Text laid out into rows before it is drawn: one row without wrapping, one row cut
// with "…" (which may break inside a word), and wrapped labels that break at blanks
// and, where a word is longer than the row, anywhere. Every cut falls between code
// points, never inside one. Widths are the sums of the baked glyph advances, in points.
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/color.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/geometry.h"

namespace tavro::ui {

struct TextRow {
    std::string text;
    float width = 0;  // points
};

// Laid-out text: rows of one font, size and colour, `row_height` apart.
struct Galley {
    FontId font;
    ImFont* imfont = nullptr;
    Rgba color;
    std::vector<TextRow> rows;
    float row_height = 0;
    bool elided = false;  // "…" was put at the end of the last row

    float width() const;
    Vec2 size() const { return {width(), row_height * static_cast<float>(rows.size())}; }
    // The rows joined by line breaks (what is shown).
    std::string text() const;
};

// Advance of one code point in points.
float glyph_advance(ImFont* font, float size, char32_t c);
// Width of `text` laid out in one row (line breaks ignored), in points.
float text_width(ImFont* font, float size, std::string_view text);
float text_width(Fonts& fonts, std::string_view text, FontId font);

// One row per line of the text, never wrapped or cut.
Galley layout_rows(Fonts& fonts, std::string_view text, FontId font, Rgba color);
// At most one row of at most max(max_width, 8) points (8 when max_width is not a
// number); when the text does not fit, or a line break cuts it short, it ends in "…".
Galley layout_one_line(Fonts& fonts, std::string_view text, FontId font, Rgba color,
                       float max_width);
// Rows of at most `wrap_width` points, broken at blanks where one falls in the row,
// else between any two code points; explicit line breaks start new rows. A wrap width
// that is not positive (or not a number) wraps nothing.
Galley layout_wrapped(Fonts& fonts, std::string_view text, FontId font, Rgba color,
                      float wrap_width);

}  // namespace tavro::ui
