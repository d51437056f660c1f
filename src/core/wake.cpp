/*
 * Stores and runs one shared callback under one mutex, which is not recursive, so the callback
 * must not touch its own slot.
 */
#include "core/wake.h"

namespace tavro {

void WakeSlot::set(Callback cb) const {
    Callback old;
    std::lock_guard lk(s_->mu);
    old.swap(s_->cb);
    s_->cb = std::move(cb);
    old = nullptr;  // destroyed while the lock is held
}

bool WakeSlot::has_callback() const {
    std::lock_guard lk(s_->mu);
    return static_cast<bool>(s_->cb);
}

void wake_ui(const WakeSlot& slot) {
    std::lock_guard lk(slot.s_->mu);
    if (slot.s_->cb) slot.s_->cb();
}

}  // namespace tavro
