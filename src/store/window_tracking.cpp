/*
 * Keeps one process-wide atomic flag that one thread may set while others read it.
 */
#include "store/window_tracking.h"

#include <atomic>

namespace tavro {
namespace {
std::atomic<bool> g_tracking{false};
}

bool window_tracking() {
    return g_tracking.load(std::memory_order_acquire);
}
void enable_window_tracking() {
    g_tracking.store(true, std::memory_order_release);
}

}  // namespace tavro
