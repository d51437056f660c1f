// RESOURCE_MANAGER through Xlib.
#include "x_resources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavro::test {

bool set_x_resources(const std::string& display, const std::string& resources) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // Replaces the whole database string, so earlier entries are lost. The length leaves out the
    // terminating NUL.
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    // Waits until the server has handled the change, so a window opened next finds it.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace tavro::test
