// The card as a picture: sizes and margins per scale, the border and surface, the mascot
// blend, the hovered close box, and how texts are cut.
#include "platform/popup_paint.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "popup_fixture.h"

using namespace tavro;
using namespace tavro::platform;
using tavro::test::pixel;

namespace {

// Paints the notification card into memory and checks it pixel by pixel and text by text.
// popup_geometry turns a scale into whole-pixel boxes, sample() supplies content that fits the
// card, and a test changes the fields it is about before PopupPainter::paint returns the image and
// the placed texts. text() then finds a text by its role, and inked() tells whether a box holds
// anything but the surface colour. Expected sizes are products cut down to int, so scale 1.5 is
// where a change in rounding shows.
PopupContentPaint sample(bool hovered = false) {
    PopupContentPaint c;
    c.title = "Ayşe Yılmaz";
    c.detail = "123 456 789";
    c.message = "Toplantı linkini attım, bakar mısın?";
    c.hint = "Click to open the chat · 14:05";
    c.close_hovered = hovered;
    return c;
}

// The reference points into p.texts, so p has to be a named picture that outlives it, not the
// temporary of a paint() call. A missing role is recorded as a failure and the first text is
// returned so the test can go on.
const PlacedText& text(const PopupPicture& p, PopupText role) {
    for (const auto& t : p.texts)
        if (t.role == role) return t;
    ADD_FAILURE() << "no text of role " << int(role);
    return p.texts.front();
}

// True when some pixel of `box` differs from the surface: something was drawn there.
bool inked(const RgbaImage& img, const PopupRect& box, Rgb surface) {
    // Right and bottom are exclusive, so an empty box is not inked. The comparison is exact: one
    // faintly antialiased pixel is enough.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (!(pixel(img, x, y) == surface)) return true;
    return false;
}

}  // namespace

TEST(PopupPaint, GeometryPerScale) {
    struct Row {
        double s;
        int w, h, margin, mascot, mascot_x, mascot_y;
        PopupRect close;
    };
    // At 1.5 the mascot_y of 21 * 1.5 = 31.5 is cut to 31, where rounding to nearest would give
    // 32; the height 82 * 1.5 = 123 is exact. Scale 0 has to give the row of scale 1, not an empty
    // card.
    const Row rows[] = {
        {1.0, 320, 82, 12, 40, 16, 21, {290, 6, 312, 28}},
        {1.5, 480, 123, 18, 60, 24, 31, {435, 9, 468, 42}},
        {2.0, 640, 164, 24, 80, 32, 42, {580, 12, 624, 56}},
        {0.0, 320, 82, 12, 40, 16, 21, {290, 6, 312, 28}},  // unusable scale: 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s);
        const PopupGeometry g = popup_geometry(r.s);
        EXPECT_EQ(g.width, r.w);
        EXPECT_EQ(g.height, r.h);
        EXPECT_EQ(g.margin, r.margin);
        EXPECT_EQ(g.mascot_size, r.mascot);
        EXPECT_EQ(g.mascot_x, r.mascot_x);
        EXPECT_EQ(g.mascot_y, r.mascot_y);
        EXPECT_EQ(g.close_box.left, r.close.left);
        EXPECT_EQ(g.close_box.top, r.close.top);
        EXPECT_EQ(g.close_box.right, r.close.right);
        EXPECT_EQ(g.close_box.bottom, r.close.bottom);
    }
}

TEST(PopupPaint, CardSurfaceBorderAndShape) {
    PopupPainter painter(test::popup_fonts());
    for (double s : {1.0, 1.5}) {
        SCOPED_TRACE(s);
        const PopupGeometry g = popup_geometry(s);
        for (const auto& colors : {popup_night_colors(), popup_day_colors()}) {
            PopupContentPaint c = sample();
            c.colors = colors;
            const PopupPicture p = painter.paint(g, c);
            // Fatal checks, because the pixel reads below index the image with the sizes from g.
            ASSERT_EQ(p.image.width, g.width);
            ASSERT_EQ(p.image.height, g.height);
            // The one-pixel border along the straight edges, the surface just inside.
            EXPECT_EQ(pixel(p.image, g.width / 2, 0), colors[kBorder]);
            EXPECT_EQ(pixel(p.image, g.width / 2, g.height - 1), colors[kBorder]);
            EXPECT_EQ(pixel(p.image, 0, g.height / 2), colors[kBorder]);
            EXPECT_EQ(pixel(p.image, g.width / 2, 1), colors[kSurface]);
            EXPECT_EQ(pixel(p.image, 5, g.height / 2), colors[kSurface]);
            // Outside the rounded corner: surface (the window shape cuts it off).
            EXPECT_EQ(pixel(p.image, 0, 0), colors[kSurface]);
            // Bytes 3, 7, 11 and so on are the alpha values. The corners must be opaque too, and
            // ASSERT stops at the first bad pixel instead of reporting thousands.
            for (std::size_t i = 3; i < p.image.pixels.size(); i += 4)
                ASSERT_EQ(p.image.pixels[i], 255);
        }
        const auto shape = popup_shape(g);
        // One byte per pixel, row by row without padding: pixel (x, y) is at y * width + x, and
        // scale 1 gives 320 * 82 = 26240 entries. 1 keeps a pixel in the window, 0 cuts it off.
        ASSERT_EQ(shape.size(), std::size_t(g.width) * g.height);
        EXPECT_EQ(shape[0], 0);  // corner cut
        EXPECT_EQ(shape[std::size_t(g.height - 1) * g.width + g.width - 1], 0);
        EXPECT_EQ(shape[std::size_t(g.height / 2) * g.width], 1);  // left edge kept
        EXPECT_EQ(shape[std::size_t(g.margin) * g.width + g.margin], 1);
    }
}

TEST(PopupPaint, NightColoursByDefault) {
    // sample() sets no colours and relies on this default, as do the tests that compare its
    // picture with popup_night_colors().
    EXPECT_EQ(PopupContentPaint{}.colors, popup_night_colors());
    const PopupColors n = popup_night_colors();
    EXPECT_EQ(n[kSurface], (Rgb{0x12, 0x22, 0x2F}));
    EXPECT_EQ(n[kAccent], (Rgb{0xFF, 0x7A, 0x59}));
    EXPECT_EQ(popup_day_colors()[kText], (Rgb{0x0F, 0x24, 0x30}));
}

TEST(PopupPaint, MascotMaskInAccent) {
    PopupPainter painter(test::popup_fonts());
    const PopupGeometry g = popup_geometry(1.5);
    const int M = g.mascot_size;
    PopupContentPaint c = sample();
    // One coverage byte per pixel of the mascot square, here 60 * 60 = 3600. With the rest at 0,
    // the two corners set below check both the placement and the row order.
    std::vector<std::uint8_t> mask(std::size_t(M) * M, 0);
    mask[0] = 255;                       // top-left of the mask: accent
    mask[std::size_t(M) * M - 1] = 128;  // bottom-right: half way
    c.mask = mask;
    const PopupPicture p = painter.paint(g, c);
    const Rgb s = c.colors[kSurface], a = c.colors[kAccent];
    EXPECT_EQ(pixel(p.image, g.mascot_x, g.mascot_y), a);
    // A linear mix, with the division cut to int. In night colours red is (128 * 255 + 127 * 18) /
    // 255 = 34926 / 255 = 136, green 78 and blue 68; rounding to nearest would give a red of 137
    // and fail.
    const Rgb half{std::uint8_t((128 * a.r + 127 * s.r) / 255),
                   std::uint8_t((128 * a.g + 127 * s.g) / 255),
                   std::uint8_t((128 * a.b + 127 * s.b) / 255)};
    EXPECT_EQ(pixel(p.image, g.mascot_x + M - 1, g.mascot_y + M - 1), half);
    EXPECT_EQ(pixel(p.image, g.mascot_x + 1, g.mascot_y), s);
    // A mask of the wrong size (or none) paints no mascot.
    std::vector<std::uint8_t> wrong(std::size_t(M - 1) * (M - 1), 255);
    // 59 * 59 bytes of full coverage: if the size were not checked, the first mascot pixel would
    // turn to the accent colour.
    c.mask = wrong;
    EXPECT_EQ(pixel(painter.paint(g, c).image, g.mascot_x, g.mascot_y), s);
}

TEST(PopupPaint, HoveredCloseBox) {
    PopupPainter painter(test::popup_fonts());
    for (double s : {1.0, 1.5}) {
        SCOPED_TRACE(s);
        const PopupGeometry g = popup_geometry(s);
        const PopupPicture rest = painter.paint(g, sample(false));
        const PopupPicture hover = painter.paint(g, sample(true));
        const PopupColors k = popup_night_colors();
        const PopupRect& b = g.close_box;
        // At 1.5 the box 435..468 by 9..42 has its middle at 451.5, 25.5, cut to 451, 25. The
        // cross must cover that very pixel in its full colour.
        const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        EXPECT_EQ(pixel(rest.image, b.left, b.top), k[kSurface]);
        EXPECT_EQ(pixel(hover.image, b.left, b.top), k[kBorder]);
        EXPECT_EQ(pixel(hover.image, b.right - 1, b.bottom - 1), k[kBorder]);
        EXPECT_EQ(pixel(hover.image, b.right, b.bottom), k[kSurface]);  // box is half-open
        // The cross: glyph colour at rest, text colour under the pointer.
        EXPECT_EQ(pixel(rest.image, cx, cy), k[kGlyph]);
        EXPECT_EQ(pixel(hover.image, cx, cy), k[kText]);
        // 5 at scale 1, and 7.5 cut to 7 at 1.5. The cross must reach this far along all four
        // diagonals, while the pixel the same distance straight above the centre keeps the hover
        // fill.
        const int d = int(5 * s);
        EXPECT_EQ(pixel(hover.image, cx - d, cy - d), k[kText]);
        EXPECT_EQ(pixel(hover.image, cx + d, cy + d), k[kText]);
        EXPECT_EQ(pixel(hover.image, cx + d, cy - d), k[kText]);
        EXPECT_EQ(pixel(hover.image, cx - d, cy + d), k[kText]);
        EXPECT_EQ(pixel(hover.image, cx, cy - d), k[kBorder]);  // between the arms
        test::keep_picture(hover.image, "popup_hover_" + std::to_string(int(s * 10)));
    }
}

TEST(PopupPaint, TextsInTheirBoxes) {
    PopupPainter painter(test::popup_fonts());
    for (double s : {1.0, 1.5}) {
        SCOPED_TRACE(s);
        const PopupGeometry g = popup_geometry(s);
        const auto mask = test::disc_mask(g.mascot_size);
        PopupContentPaint c = sample();
        c.mask = mask;
        const PopupPicture p = painter.paint(g, c);
        // The same cut to int as in the geometry: at 1.5, T(11) is 16 and T(31) is 46, not 17 and
        // 47.
        const auto T = [s](double v) { return int(v * s); };
        const PlacedText& title = text(p, PopupText::Title);
        const PlacedText& detail = text(p, PopupText::Detail);
        const PlacedText& message = text(p, PopupText::Message);
        const PlacedText& hint = text(p, PopupText::Hint);
        EXPECT_EQ(title.shown, c.title);
        EXPECT_FALSE(title.cut);
        EXPECT_EQ(title.box.left, T(64));
        EXPECT_EQ(title.box.top, T(11));
        EXPECT_EQ(title.box.bottom, T(31));
        EXPECT_GE(title.box.right - title.box.left, int(title.width));
        EXPECT_EQ(detail.shown, c.detail);
        // The detail fills what the title leaves: it starts 8 after the title box and ends 6
        // before the close box, at 284 for scale 1 and 426 for 1.5.
        EXPECT_EQ(detail.box.left, title.box.right + T(8));
        EXPECT_EQ(detail.box.right, g.close_box.left - T(6));
        EXPECT_EQ(message.shown, c.message);
        EXPECT_EQ(message.box.right, g.width - T(16));
        EXPECT_EQ(hint.shown, c.hint);
        EXPECT_EQ(hint.box.top, T(54));
        for (const PlacedText* t : {&title, &detail, &message, &hint})
            EXPECT_TRUE(inked(p.image, t->box, c.colors[kSurface])) << t->shown;
        test::keep_picture(p.image, "popup_night_" + std::to_string(int(s * 10)));
        PopupContentPaint day = c;
        day.colors = popup_day_colors();
        test::keep_picture(painter.paint(g, day).image, "popup_day_" + std::to_string(int(s * 10)));
    }
}

TEST(PopupPaint, LongTitleIsCutButTheIdShowsWhole) {
    PopupPainter painter(test::popup_fonts());
    for (double s : {1.0, 1.5}) {
        SCOPED_TRACE(s);
        const PopupGeometry g = popup_geometry(s);
        PopupContentPaint c = sample();
        // Too wide for its line, with letters of two bytes among the rest, so a cut by bytes could
        // split one. The detail keeps the short ID from sample(), and the title has to give way to
        // it.
        c.title = "Muhasebe Departmanı Toplantı Odası Bilgisayarı Ğ";
        c.message = std::string(200, 'm');
        const PopupPicture p = painter.paint(g, c);
        const PlacedText& title = text(p, PopupText::Title);
        const PlacedText& detail = text(p, PopupText::Detail);
        EXPECT_TRUE(title.cut);
        EXPECT_TRUE(title.shown.ends_with("\u2026")) << title.shown;
        EXPECT_TRUE(is_valid_utf8(title.shown));
        EXPECT_LE(title.width, float(title.box.right - title.box.left));
        EXPECT_FALSE(detail.cut);
        EXPECT_EQ(detail.shown, "123 456 789");
        EXPECT_LE(detail.width, float(detail.box.right - detail.box.left));
        EXPECT_GT(detail.box.left, title.box.left);
        // A gap of 6 before the close box, hovered or not: no ink of the ID in it.
        const int gap = int(6 * s);
        // Rounded up, because a width with a fraction still touches the next pixel column.
        EXPECT_LE(detail.box.left + int(std::ceil(detail.width)), g.close_box.left - gap);
        PopupContentPaint hovered = c;
        hovered.close_hovered = true;
        // At scale 1 this is x 284..290, y 11..31, the height of the title line. The right edge is
        // exclusive, so the strip stops just short of the close box and the hover fill does not
        // count as ink.
        const PopupRect before_close{g.close_box.left - gap, int(11 * s), g.close_box.left,
                                     int(31 * s)};
        EXPECT_FALSE(inked(p.image, before_close, c.colors[kSurface]));
        const PopupPicture ph = painter.paint(g, hovered);
        EXPECT_FALSE(inked(ph.image, before_close, c.colors[kSurface]));
        test::keep_picture(ph.image, "popup_long_hover_" + std::to_string(int(s * 10)));
        const PlacedText& message = text(p, PopupText::Message);
        EXPECT_TRUE(message.cut);
        EXPECT_TRUE(message.shown.ends_with("\u2026"));
        test::keep_picture(p.image, "popup_long_" + std::to_string(int(s * 10)));
    }
}

TEST(PopupPaint, OneLineFromAnyText) {
    PopupPainter painter(test::popup_fonts());
    const PopupGeometry g = popup_geometry(1);
    PopupContentPaint c = sample();
    c.title = "\xC4";  // a lone lead byte
    c.detail = "";     // no detail: no detail text at all
    c.message = "first line\nsecond\tline";
    const PopupPicture p = painter.paint(g, c);
    EXPECT_EQ(text(p, PopupText::Title).shown, "\uFFFD");
    EXPECT_EQ(text(p, PopupText::Message).shown, "first line second line");
    for (const auto& t : p.texts) EXPECT_NE(t.role, PopupText::Detail);
    // Cut at code points: only whole two-byte characters before the ellipsis.
    c.message = "";
    // 80 letters of two bytes make 160 bytes, too wide for the line; a cut at an odd byte would
    // leave half a letter and invalid UTF-8.
    for (int i = 0; i < 80; ++i) c.message += "ş";
    const PopupPicture cut = painter.paint(g, c);
    const PlacedText& m = text(cut, PopupText::Message);
    EXPECT_TRUE(m.cut);
    EXPECT_TRUE(is_valid_utf8(m.shown)) << m.shown;
    // Texts far longer than any the caller sends are cut as cheaply.
    c.title = std::string(300000, 'W');
    c.message = std::string(300000, 'm');
    const PopupPicture huge = painter.paint(g, c);
    EXPECT_TRUE(text(huge, PopupText::Title).cut);
    // size() counts bytes, so of 300000 letters fewer than 200 may remain, ellipsis included.
    EXPECT_LT(text(huge, PopupText::Message).shown.size(), 200u);
}

TEST(PopupPaint, UnreadableFontsLeaveTheCard) {
    const std::uint8_t junk[64] = {};
    // 64 zero bytes are no font, and all three faces get them. The constructor and paint() both
    // have to cope, and since no glyphs can be expected, only the size and the border are checked.
    PopupPainter painter({junk, junk, junk});
    const PopupGeometry g = popup_geometry(1);
    const PopupPicture p = painter.paint(g, sample());
    EXPECT_EQ(p.image.width, g.width);
    EXPECT_EQ(pixel(p.image, g.width / 2, 0), popup_night_colors()[kBorder]);
}
