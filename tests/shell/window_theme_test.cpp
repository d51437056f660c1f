// The window's light or dark decoration on a real X server: the property is written as
// the window managers read it, replaced on a theme change, and a gone window or none is
// no error.
#include <gtest/gtest.h>
// Xlib after gtest: its macros (None, Status) clash with gtest's names.
#include <X11/Xlib.h>
#undef Status

#include "platform/window_theme_x11.h"
#include "platform/x11_display.h"
#include "tests/ui/xvfb.h"

namespace tavro::test {
namespace {

TEST(WindowTheme, VariantPropertyFollowsTheTheme) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    platform::x11_init();
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XSync(d, False);
    EXPECT_FALSE(platform::theme_variant_x11(w, x.display()));
    platform::set_theme_variant_x11(w, true, x.display());
    EXPECT_EQ(platform::theme_variant_x11(w, x.display()), "dark");
    platform::set_theme_variant_x11(w, false, x.display());
    EXPECT_EQ(platform::theme_variant_x11(w, x.display()), "light");
    XDestroyWindow(d, w);
    XSync(d, False);
    platform::set_theme_variant_x11(w, true, x.display());  // gone: nothing happens
    platform::set_theme_variant_x11(0, true, x.display());
    EXPECT_FALSE(platform::theme_variant_x11(w, x.display()));
    XCloseDisplay(d);
}

}  // namespace
}  // namespace tavro::test
