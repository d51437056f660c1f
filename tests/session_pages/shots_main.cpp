// Writes every scene of the session pages as PNG, in both languages and both themes, at
// the two window sizes the pages are made for, and per scene and size a sheet of the four
// side by side (Turkish above English, night left of day): session-shots OUT_DIR [SCENE...].
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/image.h"
#include "tests/session_pages/scenes.h"

using namespace tavro;

// Renders the chosen scenes to image files, building a fresh app and window for each combination
// of size, language and theme. Each picture is written on its own and then copied into a sheet,
// which is saved once its four cells are filled. The exit code is 2 for missing arguments and 1
// when an image cannot be written, which stops the run and leaves the earlier files in place.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [SCENE...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    ManualClock clock;
    struct Size {
        float w, h;
    };
    for (const test::Scene& scene : test::session_scenes()) {
        // With only OUT_DIR given, argc is 2 and every scene is drawn; otherwise a scene needs an
        // exact match with one of the names.
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i) wanted |= scene.name == argv[i];
        if (!wanted) continue;
        for (const Size size : {Size{1280, 800}, Size{960, 600}}) {
            const int w = int(size.w), h = int(size.h);
            // Two cells each way with a gap of 8 pixels between them: 2568 by 1608 for the 1280 by
            // 800 window.
            RgbaImage sheet(2 * w + 8, 2 * h + 8);
            int cell = 0;
            for (const Lang lang : {Lang::Tr, Lang::En})
                for (const bool dark : {true, false}) {
                    test::SceneApp s = test::make_scene_app(scene, clock, lang, dark);
                    test::FakeGui gui;
                    ui::OffscreenUi o(size.w, size.h);
                    const ui::Theme th = ui::make_theme(dark, false, nullptr, nullptr);
                    ui::StyleBook book;
                    book.apply(o.tk, th);
                    for (int f = 0; f < 30; ++f) {
                        test::draw_page(o, *s.app, gui, th);
                        if (f > 2 && !o.tk.repaint_wanted() && !o.tk.fonts.needs_build(1.0f)) break;
                    }
                    const std::string name = scene.name + "-" + (lang == Lang::En ? "en" : "tr") +
                                             "-" + (dark ? "night" : "day") + "-" +
                                             std::to_string(int(size.w)) + "x" +
                                             std::to_string(int(size.h)) + ".png";
                    const RgbaImage img = o.render(4);
                    if (!write_png((out / name).string(), img)) {
                        std::fprintf(stderr, "cannot write %s\n", name.c_str());
                        return 1;
                    }
                    // The loop order fixes the layout: cell 3, English by day, lands at (968, 608)
                    // for the 960 by 600 size.
                    const int ox = (cell % 2) * (w + 8), oy = (cell / 2) * (h + 8);
                    // Rows are copied one by one because the sheet is wider than the picture; the
                    // source offset relies on img being exactly w pixels wide.
                    for (int y = 0; y < h; ++y)
                        std::copy_n(&img.pixels[std::size_t(y) * w * 4], std::size_t(w) * 4,
                                    &sheet.pixels[(std::size_t(oy + y) * sheet.width + ox) * 4]);
                    ++cell;
                }
            const std::string sheet_name =
                "sheet-" + scene.name + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
            if (!write_png((out / sheet_name).string(), sheet)) return 1;
        }
    }
    return 0;
}
