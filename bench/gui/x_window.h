#pragma once
// A window on an X server for the renderer benchmarks: our own Xvfb when none is set.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/window_sdl.h"
#include "tests/ui/xvfb.h"

namespace tavro {

struct XWindow {
    std::unique_ptr<SdlVideo> video;
    SdlWindowPtr win;
    std::string error;
    XWindow(std::uint32_t flags, int width, int height) {
        // One server for the whole run: a later window must not find DISPLAY naming a
        // server that is gone.
        static std::unique_ptr<test::Xvfb> x =
            std::getenv("DISPLAY") ? nullptr : std::make_unique<test::Xvfb>();
        video = std::make_unique<SdlVideo>();
        if (!video->status()) {
            error = video->status().error();
            return;
        }
        WindowParams params;
        params.width = width;
        params.height = height;
        params.flags = flags;
        params.hidden = false;
        auto w = create_window(params);
        if (!w) {
            error = w.error();
            return;
        }
        win = std::move(*w);
    }
};

}  // namespace tavro
