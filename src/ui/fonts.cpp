/*
 * Builds the ImGui font atlas from three font files linked into the program and picks fonts from
 * it. build_fonts adds each family at a few fixed sizes, scaled to the display's pixels, and
 * returns a FontSet that remembers the unscaled sizes. FontSet::get then finds the font closest to
 * a requested size, such as those text_style_font gives. A new scale needs a new build, which
 * clears the atlas, so font pointers from the previous build must not be kept.
 */
#include "ui/fonts.h"

#include <imgui.h>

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

std::span<const std::uint8_t> font_file(FontFamily f) {
    switch (f) {
        case FontFamily::Proportional:
            return {tavro_font_sans_start, tavro_font_sans_end};
        case FontFamily::Monospace:
            return {tavro_font_mono_start, tavro_font_mono_end};
        // Semibold has no file of its own and uses the bold one.
        case FontFamily::Semibold:
        case FontFamily::Bold:
            break;
    }
    return {tavro_font_bold_start, tavro_font_bold_end};
}

const unsigned short* glyph_ranges() {
    // Inclusive pairs of first and last character, closed by a 0. The array is static because
    // ImGui keeps the pointer until the atlas is built.
    static const unsigned short ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
        0x0100, 0x017F,  // Latin Extended-A (ç ğ ı İ ö ş ü and friends)
        0x2013, 0x2014,  // dashes
        0x2018, 0x201E,  // quotation marks
        0x2022, 0x2022,  // bullet
        0x2026, 0x2026,  // ellipsis
        0x2190, 0x2194,  // arrows
        0x2212, 0x2212,  // minus
        0,
    };
    return ranges;
}

ImFont* FontSet::get(FontFamily family, float size) const {
    const int f = static_cast<int>(family);
    ImFont* best = nullptr;
    float best_d = 0;
    for (int i = 0; i < 3; ++i) {
        if (!fonts[f][i]) continue;
        const float d = std::fabs(sizes[f][i] - size);
        // Only a strictly closer size wins, so a tie keeps the earlier slot: 16 in the
        // proportional family gives distances 2.5, 4 and 4 and picks 13.5. A family without fonts
        // returns null.
        if (!best || d < best_d) {
            best = fonts[f][i];
            best_d = d;
        }
    }
    return best;
}

FontSet build_fonts(ImFontAtlas& atlas, float pixels_per_point) {
    atlas.Clear();
    // Written as negated comparisons so that NaN also falls back to 1.
    if (!(pixels_per_point > 0.1f) || !(pixels_per_point < 8.0f)) pixels_per_point = 1.0f;
    // Sizes per family: the text styles, plus the body size for every family.
    static const float kSizes[4][3] = {
        {13.5f, 12.0f, 20.0f},  // proportional (body first: the default font)
        {12.5f, 13.5f, 0.0f},   // monospace
        {13.5f, 20.0f, 0.0f},   // semibold
        {13.5f, 20.0f, 0.0f},   // bold
    };
    FontSet set;
    for (int f = 0; f < 4; ++f) {
        // The row number doubles as the FontFamily value, so the rows of the table must keep the
        // enumeration's order.
        auto file = font_file(static_cast<FontFamily>(f));
        for (int i = 0; i < 3; ++i) {
            if (kSizes[f][i] <= 0) continue;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;  // the data is static
            cfg.OversampleH = 2;
            cfg.OversampleV = 1;
            ImFont* font = atlas.AddFontFromMemoryTTF(
                const_cast<std::uint8_t*>(file.data()), static_cast<int>(file.size()),
                kSizes[f][i] * pixels_per_point, &cfg, glyph_ranges());
            set.fonts[f][i] = font;
            set.sizes[f][i] = kSizes[f][i];
        }
    }
    atlas.Build();
    return set;
}

}  // namespace tavro::ui
