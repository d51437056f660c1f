// Row breaking by code point over the baked advances of ImGui fonts.
#include "ui/toolkit/text_layout.h"

#include <imgui.h>

#include <cmath>

#include "common/text.h"

namespace tavro::ui {

namespace {

// Turns UTF-8 text into a Galley whose rows carry their own text and measured width. The layout
// functions first split the text into code points with their byte ranges, then add up glyph
// advances over code-point indexes and cut rows with slice, so measuring and cutting use the same
// units. They start from empty_galley, and wrapping falls back to layout_rows when there is no
// usable wrap width. Empty text still gives a row, so a galley made here is at least one row high.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

struct Cp {
    char32_t c;
    std::size_t begin, end;  // byte range in the text
};

// Code points of `s`; a malformed byte stands for U+FFFD.
std::vector<Cp> code_points(std::string_view s) {
    std::vector<Cp> out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t begin = pos;
        // next_code_point moves pos past what it read, which is what ends this loop.
        const auto c = next_code_point(s, pos);
        out.push_back({c ? *c : U'\uFFFD', begin, pos});
    }
    return out;
}

float row_height_of(FontId font) {
    return font.size;
}

Galley empty_galley(Fonts& fonts, FontId font, Rgba color) {
    Galley g;
    g.font = font;
    g.imfont = fonts.get(font);
    g.color = color;
    g.row_height = row_height_of(font);
    return g;
}

// Bytes of `text` between two code-point indexes, malformed bytes replaced.
std::string slice(std::string_view text, const std::vector<Cp>& cps, std::size_t from,
                  std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        // A real U+FFFD takes three bytes in UTF-8, so one covering a single byte marks a
        // malformed byte and is written out as a proper replacement character.
        if (cps[i].c == U'\uFFFD' && cps[i].end - cps[i].begin == 1)
            append_utf8(out, U'\uFFFD');
        else
            out.append(text.substr(cps[i].begin, cps[i].end - cps[i].begin));
    }
    return out;
}

bool is_break_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

}  // namespace

float Galley::width() const {
    float w = 0;
    for (const TextRow& r : rows) w = std::max(w, r.width);
    return w;
}

std::string Galley::text() const {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i].text;
    }
    return out;
}

float glyph_advance(ImFont* font, float size, char32_t c) {
    // The size check also keeps the division below from dividing by zero.
    if (!font || font->FontSize <= 0) return 0;
    if (c == U'\r' || c == U'\n') return 0;
    const ImWchar w = c > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(c);
    // The baked advance belongs to FontSize and is scaled to the asked size: 8 at a FontSize of 16
    // becomes 7 at size 14.
    return font->GetCharAdvance(w) * (size / font->FontSize);
}

float text_width(ImFont* font, float size, std::string_view text) {
    float w = 0;
    for (const Cp& cp : code_points(text)) w += glyph_advance(font, size, cp.c);
    return w;
}

float text_width(Fonts& fonts, std::string_view text, FontId font) {
    return text_width(fonts.get(font), font.size, text);
}

Galley layout_rows(Fonts& fonts, std::string_view text, FontId font, Rgba color) {
    Galley g = empty_galley(fonts, font, color);
    const auto cps = code_points(text);
    std::size_t start = 0;
    float w = 0;
    // Runs one step past the last code point so that the final row is closed by the same branch:
    // "a\n" gives the rows "a" and "".
    for (std::size_t i = 0; i <= cps.size(); ++i) {
        if (i == cps.size() || cps[i].c == U'\n') {
            g.rows.push_back({slice(text, cps, start, i), w});
            start = i + 1;
            w = 0;
            continue;
        }
        w += glyph_advance(g.imfont, font.size, cps[i].c);
    }
    return g;
}

Galley layout_one_line(Fonts& fonts, std::string_view text, FontId font, Rgba color,
                       float max_width) {
    if (!(max_width >= 8.0f)) max_width = 8.0f;  // NaN too
    Galley g = empty_galley(fonts, font, color);
    const auto cps = code_points(text);
    std::size_t line_end = 0;
    float full = 0;
    while (line_end < cps.size() && cps[line_end].c != U'\n')
        full += glyph_advance(g.imfont, font.size, cps[line_end++].c);
    if (line_end == cps.size() && full <= max_width) {
        g.rows.push_back({slice(text, cps, 0, line_end), full});
        return g;
    }
    const float ell = text_width(g.imfont, font.size, kEllipsis);
    std::size_t keep = 0;
    float w = 0;
    while (keep < line_end) {
        const float adv = glyph_advance(g.imfont, font.size, cps[keep].c);
        // Room for the ellipsis is held back at each step. With advances of 10, an ellipsis of 10
        // and a limit of 50, "abcdef" (60) becomes "abcd…" at 50.
        if (w + adv + ell > max_width) break;
        w += adv;
        ++keep;
    }
    std::string row = slice(text, cps, 0, keep);
    row += kEllipsis;
    g.rows.push_back({std::move(row), w + ell});
    g.elided = true;
    return g;
}

Galley layout_wrapped(Fonts& fonts, std::string_view text, FontId font, Rgba color,
                      float wrap_width) {
    if (!(wrap_width > 0.0f)) return layout_rows(fonts, text, font, color);
    Galley g = empty_galley(fonts, font, color);
    const auto cps = code_points(text);
    std::size_t i = 0;
    // Equality is let in so that a text ending in a line break gets its empty last row.
    while (i <= cps.size()) {
        const std::size_t start = i;
        float w = 0;
        std::size_t brk = std::string_view::npos;  // index of the blank that may end it
        float brk_w = 0;
        std::size_t end = start;
        bool hard = false;
        while (end < cps.size()) {
            const char32_t c = cps[end].c;
            if (c == U'\n') {
                hard = true;
                break;
            }
            const float adv = glyph_advance(g.imfont, font.size, c);
            // A blank never overflows the row itself; it only records where the row may end and
            // the width before it.
            if (is_break_blank(c)) {
                brk = end;
                brk_w = w;
            } else if (w + adv > wrap_width && end > start) {
                // A row takes at least one code point even when that is wider than the wrap width,
                // otherwise the outer loop would not advance.
                break;
            }
            w += adv;
            ++end;
        }
        if (end == cps.size() || hard) {
            g.rows.push_back({slice(text, cps, start, end), w});
            i = end + 1;
            if (end == cps.size()) break;
            continue;
        }
        // The row overflows at `end`: break at the last blank when there is one.
        std::size_t row_end = end, next = end;
        float row_w = w;
        // With advances of 10 and a width of 35, "ab cd" overflows at "c" (30 + 10), so the row
        // goes back to "ab" at 20 and the next one starts at "c".
        if (brk != std::string_view::npos && brk > start) {
            row_end = brk;
            row_w = brk_w;
            next = brk;
        }
        while (row_end > start && is_break_blank(cps[row_end - 1].c)) {
            --row_end;
            row_w -= glyph_advance(g.imfont, font.size, cps[row_end].c);
        }
        // Taking advances off again can leave a tiny negative rounding error, hence the clamp.
        g.rows.push_back({slice(text, cps, start, row_end), std::max(row_w, 0.0f)});
        while (next < cps.size() && is_break_blank(cps[next].c)) ++next;
        i = next;
        if (i == cps.size()) break;
    }
    return g;
}

}  // namespace tavro::ui
