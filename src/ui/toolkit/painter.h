#pragma once
// The painter every widget draws through: the shapes the screens are described in
// (strokes inside or outside their shape, rounded rectangles with per-corner radii,
// concave fills by ear clipping, soft shadows, laid-out text), turned into ImGui
// draw-list calls with premultiplied colours made straight and the region's opacity
// multiplied in. Each call can also be written to a ShapeLog as it was asked for, so
// geometry tests read stroke widths, radii and point counts instead of pixels; a
// painter without a draw list only records.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/toolkit/color.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/text_layout.h"

struct ImDrawList;
struct ImDrawListSplitter;

namespace tavro::ui {

using TextureRef = void*;  // the toolkit's texture handle

struct Stroke {
    float width = 0;
    Rgba color;
};

// Where a closed shape's stroke lies against its outline.
enum class StrokeKind : std::uint8_t { Middle, Inside, Outside };

struct Shadow {
    Vec2 offset{0, 0};
    float blur = 0;
    float spread = 0;
    Rgba color;
};

// One painter call as it was made.
struct Shape {
    enum class Kind : std::uint8_t {
        Line,      // points: 2
        Polyline,  // open path
        Polygon,   // closed outline
        Fill,      // filled polygon (convex or not)
        Circle,    // outline: points[0] centre, radius
        Disc,      // filled circle
        Rect,      // rect, rounding, fill and/or stroke with stroke_kind
        Shadow,    // rect, rounding, shadow
        Text,      // points[0] top-left, text, font, fill = colour
        Image,     // rect, fill = tint
    };
    Kind kind = Kind::Line;
    std::vector<Vec2> points;
    float radius = 0;
    Rect rect;
    Rounding rounding;
    Rgba fill;
    Stroke stroke;
    StrokeKind stroke_kind = StrokeKind::Middle;
    Shadow shadow;
    std::string text;
    FontId font;
};
using ShapeLog = std::vector<Shape>;

class Painter {
  public:
    // `pixels_per_point` places text on whole pixels; `opacity` multiplies every alpha.
    Painter(ImDrawList* dl, float pixels_per_point = 1.0f, float opacity = 1.0f,
            ShapeLog* log = nullptr);
    // Only records (no draw list).
    explicit Painter(ShapeLog* log) : Painter(nullptr, 1.0f, 1.0f, log) {}

    Painter with_opacity(float opacity) const;  // replaces the opacity
    float opacity() const { return opacity_; }
    float pixels_per_point() const { return ppp_; }
    ImDrawList* draw_list() const { return dl_; }
    ShapeLog* log() const { return log_; }

    void line(Vec2 a, Vec2 b, Stroke s) const;
    void polyline(std::span<const Vec2> pts, Stroke s) const { path(pts, s, false); }
    void polygon(std::span<const Vec2> pts, Stroke s) const { path(pts, s, true); }
    // Any simple polygon, convex or not (concave ones are ear-clipped), anti-aliased.
    void fill(std::span<const Vec2> pts, Rgba c) const;
    void circle(Vec2 c, float r, Stroke s) const;
    void disc(Vec2 c, float r, Rgba color) const;
    void rect(const Rect& r, Rounding rounding, Rgba fill, Stroke s = {},
              StrokeKind kind = StrokeKind::Inside) const;
    void rect_fill(const Rect& r, Rounding rounding, Rgba fill) const {
        rect(r, rounding, fill, {}, StrokeKind::Inside);
    }
    // A blurred copy of the rounded rectangle, moved by the offset and grown by the
    // spread, fading to nothing over the blur width centred on its edge.
    void shadow(const Rect& r, Rounding rounding, const Shadow& s) const;
    // Text with its top-left corner at `pos`, rounded to whole pixels.
    void text(Vec2 pos, const Galley& g) const;
    void image(TextureRef tex, const Rect& r, Vec2 uv0 = {0, 0}, Vec2 uv1 = {1, 1},
               Rgba tint = kWhite) const;

    void push_clip(const Rect& r, bool intersect = true) const;
    void push_clip_everything() const;  // the whole display (shadows outside a window)
    void pop_clip() const;

  private:
    void path(std::span<const Vec2> pts, Stroke s, bool closed) const;
    void record(Shape s) const;
    void mesh_fill(std::span<const Vec2> pts, std::uint32_t col) const;

    ImDrawList* dl_;
    float ppp_;
    float opacity_;
    ShapeLog* log_;
};

// Points of a rounded rectangle's outline, clockwise from the top-left corner's arc,
// `per_corner` points for each rounded corner (one for a square corner).
void rounded_rect_points(const Rect& r, Rounding rounding, int per_corner, std::vector<Vec2>& out);
// Points per corner arc for the largest radius at a pixels-per-point.
int corner_segments(float radius, float pixels_per_point);

// Triangles (index triples) covering a simple polygon, by ear clipping; empty for
// fewer than three points or a degenerate polygon.
std::vector<std::uint32_t> triangulate(std::span<const Vec2> pts);

// Draws content first and a background under it afterwards, once the content's size
// is known: the two go to separate channels of the draw list, merged at the end.
class PaintLayers {
  public:
    explicit PaintLayers(ImDrawList* dl);
    ~PaintLayers();
    PaintLayers(const PaintLayers&) = delete;
    PaintLayers& operator=(const PaintLayers&) = delete;
    void to_background();  // later calls paint under what was drawn so far
    void to_foreground();
    void merge();  // also done by the destructor

  private:
    ImDrawList* dl_;
    std::unique_ptr<ImDrawListSplitter> sp_;
};

}  // namespace tavro::ui
