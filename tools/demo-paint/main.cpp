// tavro-demo-paint: fills the X screen of $DISPLAY with a recognisable picture (colour
// bars, a grid, a title) for the demo's host to stream, and marks every mouse click with
// a dot, so that the viewer's remote input shows up in the picture. Runs until killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "tavro-demo-paint: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d, screen);
    Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XSelectInput(d, win, ExposureMask | ButtonPressMask | KeyPressMask);
    XMapRaised(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);
    Colormap cmap = DefaultColormap(d, screen);
    auto colour = [&](const char* name) {
        XColor c{}, exact{};
        XAllocNamedColor(d, cmap, name, &c, &exact);
        return c.pixel;
    };
    const char* bars[] = {"white", "yellow", "cyan", "green", "magenta", "red", "blue"};
    const unsigned long grid = colour("gray30"), dot = colour("orange"), text = colour("white");
    int keys = 0;
    auto paint = [&] {
        const int bw = w / 7;
        for (int i = 0; i < 7; ++i) {
            XSetForeground(d, gc, colour(bars[i]));
            XFillRectangle(d, win, gc, i * bw, 0, i == 6 ? w - i * bw : bw, h / 2);
        }
        XSetForeground(d, gc, BlackPixel(d, screen));
        XFillRectangle(d, win, gc, 0, h / 2, w, h - h / 2);
        XSetForeground(d, gc, grid);
        for (int x = 0; x < w; x += 64) XDrawLine(d, win, gc, x, h / 2, x, h);
        for (int y = h / 2; y < h; y += 64) XDrawLine(d, win, gc, 0, y, w, y);
        XSetForeground(d, gc, text);
        char line[96];
        std::snprintf(line, sizeof line, "TAVRO DEMO HOST  %dx%d  keys pressed: %d", w, h, keys);
        XDrawString(d, win, gc, 40, h / 2 + 40, line, static_cast<int>(std::strlen(line)));
    };
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            // No window manager: take the keyboard so that injected keys reach us.
            XSetInputFocus(d, win, RevertToParent, CurrentTime);
            paint();
        }
        if (e.type == KeyPress) {
            ++keys;
            paint();
        }
        if (e.type == ButtonPress) {
            XSetForeground(d, gc, dot);
            XFillArc(d, win, gc, e.xbutton.x - 20, e.xbutton.y - 20, 40, 40, 0, 360 * 64);
        }
        XFlush(d);
    }
}
