// Sanitizer builds only: the GPU and windowing drivers (Mesa's llvmpipe and lavapipe,
// the GL/EGL/Vulkan loaders, Xlib, D-Bus) keep process-lifetime allocations that
// LeakSanitizer reports at exit. They are loaded for good here, so that their frames
// can be named, and their leaks alone are suppressed. Our own code is still checked.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {
struct KeepDrivers {
    KeepDrivers() {
        const char* libs[] = {
            "libGL.so.1",        "libGLX.so.0",
            "libGLX_mesa.so.0",  "libEGL.so.1",
            "libEGL_mesa.so.0",  "libGLdispatch.so.0",
            "libvulkan.so.1",    "libvulkan_lvp.so",
            "libX11.so.6",       "libX11-xcb.so.1",
            "libxcb.so.1",       "libdbus-1.so.3",
            "libXcursor.so.1",   "libXi.so.6",
            "libXrandr.so.2",    "libXext.so.6",
            "libXss.so.1",       "libXfixes.so.3",
            "libxkbcommon.so.0", "libgbm.so.1",
            "libLLVM-15.so.1",   "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        };
        for (const char* l : libs) dlopen(l, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keep_drivers;
}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGL.so\n"
           "leak:libGLX\n"
           "leak:libEGL\n"
           "leak:libGLdispatch\n"
           "leak:libvulkan\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libdbus\n"
           "leak:libxkbcommon\n"
           "leak:libgbm\n"
           "leak:libglapi\n";
}
#endif
