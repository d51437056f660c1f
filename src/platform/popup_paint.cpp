// The card painter. Lengths are DIPs times the scale, truncated to whole pixels except
// where they are rounded (the card, the close box, the mascot and the font sizes), so the
// picture at 1.5 is the picture at 1 grown, not re-laid out. Text runs are one line,
// vertically centred in their box, cut at a code point with "…" when they do not fit.
#include "platform/popup_paint.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace tavro::platform {

namespace {

// Appended by fit after a cut; a face without it draws its missing-glyph shape instead.
constexpr char32_t kEllipsis = U'\u2026';

// One parsed font. stbtt_fontinfo keeps a pointer into the file bytes and copies nothing, so the
// span given to load must stay alive for as long as the face is used.
struct Face {
    stbtt_fontinfo info{};
    bool ok = false;

    void load(std::span<const std::uint8_t> file) {
        // An empty or tiny span leaves ok false. paint then skips the drawing and still records
        // the text's box.
        if (file.size() < 12) return;
        // Index 0 is the first font of a collection, or the whole file when it holds a single
        // font; a negative offset means it is not a font.
        const int offset = stbtt_GetFontOffsetForIndex(file.data(), 0);
        ok = offset >= 0 && stbtt_InitFont(&info, file.data(), offset) != 0;
    }
};

// One line of text laid out in one face at one pixel size.
struct Line {
    // Not owned. glyphs and cps run in parallel, one entry per code point, so push and truncate
    // must change both; fit looks for blanks in cps and cuts glyphs at the same index.
    const Face* face = nullptr;
    float scale = 0;
    std::vector<int> glyphs;
    std::vector<char32_t> cps;

    // Advances plus the kerning between neighbours, in pixels. The kerning after the last counted
    // glyph is left out, and count must not exceed the number of glyphs.
    float width(std::size_t count) const {
        float w = 0;
        for (std::size_t i = 0; i < count; ++i) {
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&face->info, glyphs[i], &adv, &lsb);
            w += static_cast<float>(adv) * scale;
            if (i + 1 < count)
                w += static_cast<float>(
                         stbtt_GetGlyphKernAdvance(&face->info, glyphs[i], glyphs[i + 1])) *
                     scale;
        }
        return w;
    }
    float width() const { return width(glyphs.size()); }

    // A character the face lacks maps to glyph 0, which still takes up width.
    void push(char32_t cp) {
        cps.push_back(cp);
        glyphs.push_back(stbtt_FindGlyphIndex(&face->info, static_cast<int>(cp)));
    }
    void truncate(std::size_t count) {
        cps.resize(count);
        glyphs.resize(count);
    }
    std::string utf8() const {
        std::string s;
        for (char32_t c : cps) append_utf8(s, c);
        return s;
    }
};

// The text as one line: malformed bytes become U+FFFD, line breaks and other controls
// become blanks.
Line make_line(const Face& face, float pixels, std::string_view text) {
    Line l;
    l.face = &face;
    // The em square is mapped to `pixels`, not the span from ascent to descent, so the line height
    // can differ from the font size.
    l.scale = stbtt_ScaleForMappingEmToPixels(&face.info, pixels);
    // The loop has no step of its own: next_code_point moves pos past what it read, malformed
    // bytes included.
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = next_code_point(text, pos).value_or(U'\uFFFD');
        // Each control becomes its own blank, so "\r\n" leaves two.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) cp = U' ';
        l.push(cp);
    }
    return l;
}

// Cuts the line to `max_width` with an ellipsis; true when it had to. Linear in the
// length, so any text the caller passes stays cheap.
bool fit(Line& l, float max_width) {
    const stbtt_fontinfo* info = &l.face->info;
    const std::size_t n = l.glyphs.size();
    auto advance = [&](int g) {
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(info, g, &adv, &lsb);
        return static_cast<float>(adv) * l.scale;
    };
    auto kern = [&](int a, int b) {
        return static_cast<float>(stbtt_GetGlyphKernAdvance(info, a, b)) * l.scale;
    };
    // Tested without the ellipsis first, so a text that just fits is not cut to make room for one.
    if (l.width() <= max_width) return false;
    const int ell = stbtt_FindGlyphIndex(info, static_cast<int>(kEllipsis));
    const float ell_w = advance(ell);
    // pen = width of the first k glyphs; the longest prefix that fits with the ellipsis.
    std::size_t keep = 0;
    float pen = 0;
    // A running pen avoids calling width(k) at each step, which would be quadratic. With advances
    // of 10, no kerning, an ellipsis of 10 and max_width 35, two glyphs need 30 and fit, three
    // need 40 and stop the loop, so keep is 2.
    for (std::size_t k = 1; k <= n; ++k) {
        pen += advance(l.glyphs[k - 1]) + (k > 1 ? kern(l.glyphs[k - 2], l.glyphs[k - 1]) : 0);
        if (pen + kern(l.glyphs[k - 1], ell) + ell_w > max_width) break;
        keep = k;
    }
    while (keep > 0 && l.cps[keep - 1] == U' ') --keep;
    // Blanks before the cut were dropped above, so the ellipsis sits right behind the last visible
    // character.
    l.truncate(keep);
    // Added even when keep is 0. The ellipsis alone may then be wider than max_width, and
    // draw_line clips it to the box.
    l.push(kEllipsis);
    return true;
}

// Weighted mean for a cover of 0 to 255, where 0 gives bg and 255 gives fg exactly. Adding 127
// rounds to nearest: cover 128 of 255 over 0 is 32767 / 255, so 128.
std::uint8_t mix(int cover, std::uint8_t fg, std::uint8_t bg) {
    return static_cast<std::uint8_t>((cover * fg + (255 - cover) * bg + 127) / 255);
}

// Pixels outside the image are dropped here, so callers need not clip to it. Alpha is left alone,
// since paint has already made the picture opaque.
void blend(RgbaImage& img, int x, int y, int cover, Rgb c) {
    if (cover <= 0 || x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    p[0] = mix(cover, c.r, p[0]);
    p[1] = mix(cover, c.g, p[1]);
    p[2] = mix(cover, c.b, p[2]);
}

// Draws the line left-aligned and vertically centred in `box`, clipped to it.
void draw_line(RgbaImage& img, const Line& l, const PopupRect& box, Rgb colour) {
    const stbtt_fontinfo* info = &l.face->info;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
    const float asc = static_cast<float>(ascent) * l.scale;
    // descent is negative in font units, so subtracting it adds the part below the baseline.
    const float line_h = static_cast<float>(ascent - descent) * l.scale;
    // For a box from 11 to 31, an ascent of 13 and a line height of 16, the baseline is 11 + 2 +
    // 13 = 26. Rounding it to a whole pixel is why the glyph calls below take a vertical shift of
    // 0.
    const int baseline =
        static_cast<int>(std::lround(box.top + (box.bottom - box.top - line_h) / 2 + asc));
    std::vector<unsigned char> bitmap;
    float pen = static_cast<float>(box.left);
    for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
        const int g = l.glyphs[i];
        // The pen keeps its fraction so that rounding does not add up along the line. At 70.25 the
        // glyph goes to column 70 and is rasterised 0.25 to the right.
        const float ix = std::floor(pen);
        const float shift = pen - ix;
        int x0, y0, x1, y1;
        // The box is relative to the pen and baseline with y pointing down, so y0 is usually
        // negative. It must be asked for with the same scale and shift as the bitmap, or the two
        // would disagree in size.
        stbtt_GetGlyphBitmapBoxSubpixel(info, g, l.scale, l.scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // A blank has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            bitmap.assign(static_cast<std::size_t>(w) * h, 0);
            stbtt_MakeGlyphBitmapSubpixel(info, bitmap.data(), w, h, w, l.scale, l.scale, shift, 0,
                                          g);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int px = static_cast<int>(ix) + x0 + x, py = baseline + y0 + y;
                    if (!box.contains(px, py)) continue;
                    blend(img, px, py, bitmap[static_cast<std::size_t>(y) * w + x], colour);
                }
        }
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(info, g, &adv, &lsb);
        // The same steps as Line::width, so the width paint reports is the distance the pen covers
        // here.
        pen += static_cast<float>(adv) * l.scale;
        if (i + 1 < l.glyphs.size())
            pen +=
                static_cast<float>(stbtt_GetGlyphKernAdvance(info, g, l.glyphs[i + 1])) * l.scale;
    }
}

// Anti-aliased coverage of a rounded box at the point: the usual rounded-box distance.
float box_coverage(float px, float py, float x0, float y0, float x1, float y1, float r) {
    // The point is measured from the box's centre, which folds the four corners into one. d is
    // negative inside and positive outside, and coverage falls from 1 to 0 over one pixel around
    // the edge. In a 320 × 82 box with radius 12, the point (0.5, 41) has qx 11.5 and d -0.5, so
    // it is fully covered.
    const float hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    if (hx <= 0 || hy <= 0) return 0;
    // A radius above half the shorter side would make the corners overlap.
    r = std::clamp(r, 0.0f, std::min(hx, hy));
    const float qx = std::fabs(px - (x0 + hx)) - hx + r;
    const float qy = std::fabs(py - (y0 + hy)) - hy + r;
    const float d = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) +
                              std::max(qy, 0.0f) * std::max(qy, 0.0f)) +
                    std::min(std::max(qx, qy), 0.0f) - r;
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// Distance to the nearest point of the segment. Clamping t to its ends gives strokes round caps,
// and a segment of zero length counts as a point.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// Defined here so that the header needs only a forward declaration and stays free of stb_truetype.
struct PopupPainter::Faces {
    Face sans, bold, mono;
};

// Filled by position, in the order of PopupColor; a change to that enum must be made in both
// palettes.
PopupColors popup_night_colors() {
    return {Rgb{0x12, 0x22, 0x2F}, Rgb{0x24, 0x40, 0x4F}, Rgb{0xEA, 0xF2, 0xF4},
            Rgb{0x8F, 0xA6, 0xB2}, Rgb{0x8F, 0xA6, 0xB2}, Rgb{0xFF, 0x7A, 0x59}};
}

PopupColors popup_day_colors() {
    return {Rgb{0xFF, 0xFF, 0xFF}, Rgb{0xC4, 0xDA, 0xDF}, Rgb{0x0F, 0x24, 0x30},
            Rgb{0x4F, 0x6A, 0x76}, Rgb{0x4F, 0x6A, 0x76}, Rgb{0xFF, 0x7A, 0x59}};
}

// A NaN, infinite, zero or negative scale falls back to 1.
PopupGeometry popup_geometry(double s) {
    if (!std::isfinite(s) || s <= 0) s = 1;
    auto R = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    // Truncates where R rounds: at 1.5, T(5) is 7 and R(5) is 8.
    auto T = [s](double v) { return static_cast<int>(v * s); };
    PopupGeometry g;
    g.scale = s;
    g.width = R(320);
    g.height = R(82);
    g.margin = T(12);
    // Kept as a fraction, while margin is whole: at 1.3 they are 15.6 and 15.
    g.radius = 12 * s;
    g.mascot_size = R(40);
    g.mascot_x = R(16);
    g.mascot_y = (g.height - g.mascot_size) / 2;
    // A square of 22 at scale 1, from x 290 to 312 and y 6 to 28.
    g.close_box = {g.width - R(30), R(6), g.width - R(8), R(28)};
    return g;
}

// A window shape has no partial pixels, so a pixel is in when its centre is on or inside the
// outline.
std::vector<std::uint8_t> popup_shape(const PopupGeometry& g) {
    std::vector<std::uint8_t> shape(static_cast<std::size_t>(g.width) * g.height, 0);
    const float r = static_cast<float>(g.margin);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            shape[static_cast<std::size_t>(y) * g.width + x] =
                box_coverage(x + 0.5f, y + 0.5f, 0, 0, static_cast<float>(g.width),
                             static_cast<float>(g.height), r) >= 0.5f;
    return shape;
}

// Each face loads on its own, so one bad font does not take the others with it.
PopupPainter::PopupPainter(PopupFonts fonts) : faces_(std::make_unique<Faces>()) {
    faces_->sans.load(fonts.sans);
    faces_->bold.load(fonts.bold);
    faces_->mono.load(fonts.mono);
}

// Must stay in this file: unique_ptr can delete Faces only where the type is complete.
PopupPainter::~PopupPainter() = default;

// Paints back to front: card, mascot, texts, close box. texts follows the order title, detail,
// message, hint, but detail is absent when its string is empty, so look entries up by role and not
// by index.
PopupPicture PopupPainter::paint(const PopupGeometry& g, const PopupContentPaint& c) const {
    const double s = g.scale;
    auto R = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    auto T = [s](double v) { return static_cast<int>(v * s); };
    const Rgb c0 = c.colors[kSurface], c1 = c.colors[kBorder], c2 = c.colors[kText];
    const Rgb c3 = c.colors[kMuted], c4 = c.colors[kGlyph], c5 = c.colors[kAccent];
    const int W = g.width, H = g.height;

    PopupPicture pic;
    pic.image = RgbaImage(W, H);
    RgbaImage& img = pic.image;

    // Card: surface with a one-pixel anti-aliased border.
    const float r = static_cast<float>(g.radius);
    const int band = static_cast<int>(std::ceil(r)) + 2;  // beyond it, rows are inside both boxes
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * W + x) * 4];
            p[3] = 255;
            // Between the corners the border touches only the outermost rows, so the rest takes
            // plain surface without the distance maths.
            if (x >= band && x < W - band && y >= 2 && y < H - 2) {
                p[0] = c0.r;
                p[1] = c0.g;
                p[2] = c0.b;
                continue;
            }
            const float px = x + 0.5f, py = y + 0.5f;
            const float a = box_coverage(px, py, 0, 0, float(W), float(H), r);
            // Shrinking the box and the radius by one keeps both corner arcs on the same centre,
            // so the border is equally thick around the bend.
            const float b =
                box_coverage(px, py, 1, 1, float(W - 1), float(H - 1), std::max(r - 1, 0.0f));
            const float edge = std::max(a - b, 0.0f);
            auto ch = [&](std::uint8_t s0, std::uint8_t s1) {
                // The weights add up to 1. At the middle of the left edge a is 1 and b is 0,
                // giving pure border; outside a corner both are 0, giving surface, so the cut
                // corners stay opaque too.
                const float v = (1 - a) * s0 + b * s0 + edge * s1;
                return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            };
            p[0] = ch(c0.r, c1.r);
            p[1] = ch(c0.g, c1.g);
            p[2] = ch(c0.b, c1.b);
        }

    // Mascot silhouette in the accent colour.
    const int M = g.mascot_size;
    // A mask of the wrong size is skipped like an empty one, which keeps the reads below in
    // bounds.
    if (M > 0 && c.mask.size() == static_cast<std::size_t>(M) * M) {
        for (int y = 0; y < M; ++y)
            for (int x = 0; x < M; ++x) {
                const int v = c.mask[static_cast<std::size_t>(y) * M + x];
                const int px = g.mascot_x + x, py = g.mascot_y + y;
                if (v == 0 || px < 0 || py < 0 || px >= W || py >= H) continue;
                std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(py) * W + px) * 4];
                // Mixed with the surface colour, not with the pixel already there. At scale 1 the
                // mascot spans x 16 to 55 and y 21 to 60, where the card is plain surface.
                p[0] = static_cast<std::uint8_t>((v * c5.r + (255 - v) * c0.r) / 255);
                p[1] = static_cast<std::uint8_t>((v * c5.g + (255 - v) * c0.g) / 255);
                p[2] = static_cast<std::uint8_t>((v * c5.b + (255 - v) * c0.b) / 255);
            }
    }

    // Texts.
    const int close_left = W - R(30);
    const int text_left = T(64);
    // Draws one text and records it. When the face failed or the box is empty, shown stays empty
    // and cut stays false.
    auto place = [&](PopupText role, const Face& face, double size, std::string_view text,
                     PopupRect box, Rgb colour) {
        PlacedText t;
        t.role = role;
        t.box = box;
        if (face.ok && box.right > box.left) {
            Line line = make_line(face, static_cast<float>(std::lround(size * s)), text);
            // fit changes the line, so it must run before the width, the string and the drawing
            // are taken from it.
            t.cut = fit(line, static_cast<float>(box.right - box.left));
            t.width = line.width();
            t.shown = line.utf8();
            draw_line(img, line, box, colour);
        }
        pic.texts.push_back(std::move(t));
    };
    // Must use the same rounded font size as place. Rounding the width up keeps the title's box
    // from being narrower than the title, which would cut it needlessly.
    auto measure = [&](const Face& face, double size, std::string_view text) {
        if (!face.ok) return 0;
        const Line l = make_line(face, static_cast<float>(std::lround(size * s)), text);
        return static_cast<int>(std::ceil(l.width()));
    };
    // The title leaves room for the grouped ID: at least 60, and the ID's own width when
    // it is wider, so a long name is cut before the ID ever is. The ID stops 6 short of
    // the close box, whose highlight it would otherwise touch.
    const int id_right = close_left - T(6);
    int reserve = T(60);
    // With an ID 70 wide at scale 1, reserve is 84 and the title may use 290 - 148 = 142. A longer
    // title ends at 206, and the ID gets 214 to 284, exactly its 70.
    if (!c.detail.empty())
        reserve = std::max(reserve, measure(faces_->mono, 12, c.detail) + T(8) + T(6));
    // A very wide ID can use up all the room; the title's box is then empty and the ID itself may
    // be cut.
    const int title_room = std::max(close_left - (reserve + text_left), 0);
    const int title_w = std::min(measure(faces_->bold, 14, c.title), title_room);
    const PopupRect title_box{text_left, T(11), text_left + title_w, T(31)};
    place(PopupText::Title, faces_->bold, 14, c.title, title_box, c2);
    if (!c.detail.empty())
        place(PopupText::Detail, faces_->mono, 12, c.detail,
              {title_box.right + T(8), T(11), std::max(id_right, title_box.right + T(8)), T(31)},
              c3);
    place(PopupText::Message, faces_->sans, 13, c.message, {text_left, T(33), W - T(16), T(52)},
          c2);
    place(PopupText::Hint, faces_->sans, 11.5, c.hint, {text_left, T(54), W - T(16), T(71)}, c3);

    // Close box and its "×".
    const PopupRect& box = g.close_box;
    // Filled before the strokes, which would otherwise be covered.
    if (c.close_hovered)
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) blend(img, x, y, 255, c1);
    // At least one pixel, so the strokes survive small scales.
    const float pen = static_cast<float>(std::max(R(1.6), 1));
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const int d = T(5);
    const Rgb glyph = c.close_hovered ? c2 : c4;
    // The half pixel puts the ends on pixel centres: at scale 1 the strokes run from 296.5 to
    // 306.5 across and 12.5 to 22.5 down.
    const float lo = cx - d + 0.5f, hi = cx + d + 0.5f, top = cy - d + 0.5f, bot = cy + d + 0.5f;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Taking the nearer stroke paints the crossing once, so it does not come out heavier
            // than the arms.
            const float dist = std::min(segment_distance(px, py, lo, top, hi, bot),
                                        segment_distance(px, py, hi, top, lo, bot));
            // With a pen of 2, coverage is full up to 0.5 from the stroke's middle, half at 1 and
            // none from 1.5.
            const float cover = std::clamp(pen / 2 + 0.5f - dist, 0.0f, 1.0f);
            blend(img, x, y, static_cast<int>(std::lround(cover * 255)), glyph);
        }
    return pic;
}

}  // namespace tavro::platform
