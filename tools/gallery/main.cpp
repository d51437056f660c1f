// tavro-gallery OUT_DIR [--renderer=soft|opgl|vulk|warp]: draws the widget gallery in
// a window on the current X display and writes its pictures into OUT_DIR.
#include <cstdio>
#include <string>
#include <string_view>

#include "run.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavro-gallery OUT_DIR [--renderer=soft|opgl|vulk|warp]\n");
        return 2;
    }
    tavro::gallery::Options opts;
    opts.out_dir = argv[1];
    // Options are read before any window opens, so a wrong one costs nothing but exit status 2; a
    // failed run gives 1.
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--renderer=opgl") {
            opts.kind = tavro::RendererKind::OpenGL;
        } else if (a == "--renderer=vulk") {
            opts.kind = tavro::RendererKind::Vulkan;
        } else if (a == "--renderer=warp") {
            // This choice is Vulkan with force_soft set, not a renderer kind of its own.
            opts.kind = tavro::RendererKind::Vulkan;
            opts.force_soft = true;
        } else if (a != "--renderer=soft") {
            std::fprintf(stderr, "tavro-gallery: unknown option \"%s\"\n", argv[i]);
            return 2;
        }
    }
    auto written = tavro::gallery::run(opts);
    if (!written) {
        std::fprintf(stderr, "tavro-gallery: %s\n", written.error().c_str());
        return 1;
    }
    // Paths go to stdout one per line and errors to stderr, so a script can read the list as it
    // is.
    for (const auto& p : *written) std::printf("%s\n", p.c_str());
    return 0;
}
