#pragma once
// Runs the gallery in a real window: each variant (night and day, English and Turkish)
// is drawn, its pointer and focus states are filled in by passes that move the pointer
// through SDL events or give the focus, and the composed picture is written as
// gallery-<night|day>-<en|tr>-<controls|graphics>.png.
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/renderer.h"

namespace tavro::gallery {

struct Options {
    std::string out_dir;
    RendererKind kind = RendererKind::Software;
    bool force_soft = false;
};

// The paths written, or an error text.
Result<std::vector<std::string>> run(const Options& opts);

}  // namespace tavro::gallery
