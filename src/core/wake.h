#pragma once
// The GUI waker: a shared, locked slot holding the GUI's repaint callback. Producers
// that hand results to the GUI call `wake_ui` right after sending.
#include <functional>
#include <memory>
#include <mutex>

namespace tavro {

class WakeSlot {
public:
    using Callback = std::function<void()>;

    WakeSlot() : s_(std::make_shared<State>()) {}

    // Replaces the callback; the old one is destroyed under the lock, so it never runs
    // at the same time as its replacement.
    void set(Callback cb) const;
    void clear() const { set(nullptr); }
    bool has_callback() const;

    friend void wake_ui(const WakeSlot& slot);

private:
    struct State {
        std::mutex mu;
        Callback cb;
    };
    std::shared_ptr<State> s_;
};

// Calls the held callback, if any, under the slot's lock. Any thread; never fails.
void wake_ui(const WakeSlot& slot);

// Stores `request_repaint` as the slot's callback (the GUI fills it with its toolkit's
// repaint request).
inline void set_repaint_callback(const WakeSlot& slot, WakeSlot::Callback request_repaint) {
    slot.set(std::move(request_repaint));
}

}  // namespace tavro
