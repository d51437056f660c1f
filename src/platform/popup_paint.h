#pragma once
// The notification card as pixels: a pure CPU painter with no window system and no GUI
// toolkit, so the X11 popup puts exactly this picture on the screen and tests read it
// directly. Sizes are device pixels at scale s (Xft.dpi / 96): 320 × 82 at 1, 480 × 123
// at 1.5. Text is drawn with stb_truetype from the font files it is given; the mascot
// silhouette comes in as an M × M coverage mask (none when empty).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"

namespace tavro::platform {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// surface, border, text, muted, glyph (the "×" at rest), accent (the mascot).
using PopupColors = std::array<Rgb, 6>;
enum PopupColor { kSurface = 0, kBorder, kText, kMuted, kGlyph, kAccent };

PopupColors popup_night_colors();
PopupColors popup_day_colors();

// Half-open pixel rectangle.
struct PopupRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Every size of the card at one scale.
struct PopupGeometry {
    double scale = 1;
    int width = 0;
    int height = 0;
    int margin = 0;  // from the work area's right and bottom edges; also the window shape's radius
    double radius = 0;    // of the painted card
    int mascot_size = 0;  // M: the mask is M × M
    int mascot_x = 0;
    int mascot_y = 0;
    PopupRect close_box;
};

PopupGeometry popup_geometry(double scale);

// The card's outline as a window shape: W × H bytes, 1 inside (a rounded rectangle of
// radius `margin`), 0 in the cut corners.
std::vector<std::uint8_t> popup_shape(const PopupGeometry& g);

// The embedded font files: regular, bold and monospace.
struct PopupFonts {
    std::span<const std::uint8_t> sans;
    std::span<const std::uint8_t> bold;
    std::span<const std::uint8_t> mono;
};

struct PopupContentPaint {
    std::string title;    // sender
    std::string detail;   // grouped ID beside the title, or empty
    std::string message;  // one line
    std::string hint;
    PopupColors colors = popup_night_colors();
    bool close_hovered = false;
    std::span<const std::uint8_t> mask;  // mascot_size² coverage bytes, or empty: no mascot
};

enum class PopupText { Title, Detail, Message, Hint };

// What one text became: the string drawn (cut at a code point with "…" when it did not
// fit), its box and the drawn width.
struct PlacedText {
    PopupText role = PopupText::Title;
    std::string shown;
    PopupRect box;
    float width = 0;
    bool cut = false;
};

struct PopupPicture {
    RgbaImage image;  // width × height, opaque
    std::vector<PlacedText> texts;
};

class PopupPainter {
  public:
    // Fonts that fail to load leave their texts out; the card is still painted.
    explicit PopupPainter(PopupFonts fonts);
    ~PopupPainter();
    PopupPainter(const PopupPainter&) = delete;
    PopupPainter& operator=(const PopupPainter&) = delete;

    PopupPicture paint(const PopupGeometry& g, const PopupContentPaint& c) const;

    struct Faces;

  private:
    std::unique_ptr<Faces> faces_;
};

}  // namespace tavro::platform
