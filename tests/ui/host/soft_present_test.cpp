// The "soft" renderer's presenter on a real X window (Xvfb): the frame lands in the window
// surface, and that surface is the X server's image rather than an OpenGL texture that
// would bring a GL driver (llvmpipe here) in behind the software renderer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/render_soft.h"
#include "platform/window_sdl.h"
#include "tests/ui/xvfb.h"

namespace tavro {
namespace {

TEST(SoftPresenter, FillsTheWindowSurfaceWithoutOpenGl) {
    ::unsetenv("SDL_FRAMEBUFFER_ACCELERATION");  // SDL's own choice, as users get it
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    SdlVideo video;
    ASSERT_TRUE(video.status()) << video.status().error();
    WindowParams params;
    params.width = 64;
    params.height = 48;
    params.hidden = false;
    auto win = create_window(params);
    ASSERT_TRUE(win) << win.error();
    SurfacePresenter presenter(win->get());
    std::vector<std::uint32_t> frame(64 * 48, 0x336699);
    frame[5 * 64 + 7] = 0xC0FFEE;
    ASSERT_TRUE(presenter.present(frame.data(), 64, 48, {}));

    EXPECT_EQ(SDL_GetRenderer(win->get()), nullptr);  // no texture renderer behind it
    SDL_Surface* s = SDL_GetWindowSurface(win->get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->format, SDL_PIXELFORMAT_RGB888);
    auto at = [&](int px, int py) {
        std::uint32_t v;
        std::memcpy(&v, static_cast<const std::uint8_t*>(s->pixels) + py * s->pitch + px * 4, 4);
        return v & 0xffffff;
    };
    EXPECT_EQ(at(7, 5), 0xC0FFEEu);
    EXPECT_EQ(at(63, 47), 0x336699u);

    // A later frame hands over only its damaged rectangles; the rest stays as it was.
    std::vector<std::uint32_t> next(64 * 48, 0x101010);
    const TextureRect rects[] = {{10, 20, 5, 3}, {60, 40, 10, 10}};  // the second leaves the window
    ASSERT_TRUE(presenter.present(next.data(), 64, 48, rects));
    EXPECT_EQ(at(10, 20), 0x101010u);
    EXPECT_EQ(at(14, 22), 0x101010u);
    EXPECT_EQ(at(63, 47), 0x101010u);
    EXPECT_EQ(at(15, 22), 0x336699u);
    EXPECT_EQ(at(10, 23), 0x336699u);
    EXPECT_EQ(at(7, 5), 0xC0FFEEu);
}

}  // namespace
}  // namespace tavro
