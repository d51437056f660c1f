#include "tests/e2e/x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavro::testing {

std::string tavro_window_class() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    std::string out;
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && out.empty(); ++i) {
            char* name = nullptr;
            if (XFetchName(d, kids[i], &name) && name && std::string(name) == "Tavro") {
                XClassHint hint{};
                if (XGetClassHint(d, kids[i], &hint)) {
                    out = std::string(hint.res_name) + "/" + hint.res_class;
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (name) XFree(name);
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return out;
}

}  // namespace tavro::testing
