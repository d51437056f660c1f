#pragma once
// Comparison and printing of toolkit points and rectangles in test expectations.
#include <ostream>

#include "ui/toolkit/geometry.h"

inline bool operator==(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline void PrintTo(const ImVec2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}
namespace tavro::ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "[(" << r.min.x << ", " << r.min.y << ") - (" << r.max.x << ", " << r.max.y << ")]";
}
}  // namespace tavro::ui
