// Animation values by id, advanced by the frame's GUI time.
#include "ui/toolkit/anim.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tavro::ui {

namespace {
constexpr double kForgetAfter = 10.0;  // seconds without use
}

// The parent is the hash's seed, so the same key under two parents gives different ids.
Id hash_id(Id parent, std::string_view key) {
    return ImHashStr(key.data(), key.size(), parent);
}

Id hash_id(Id parent, std::uint64_t key) {
    return ImHashData(&key, sizeof key, parent);
}

float ease_out_cubic(float t) {
    // NaN is replaced first, since clamp would let it through.
    const float c = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
    const float u = 1.0f - c;
    return 1.0f - u * u * u;
}

void AnimStore::begin_frame(double now) {
    now_ = now;
    moving_ = false;
}

// Progress moves by the time since this id's last call, so a reversal continues from where it
// stands. With a duration of 0.14, 0.07 s gives progress 0.5 and a result of 0.875.
float AnimStore::animate_bool(Id id, bool on, float duration) {
    const float target = on ? 1.0f : 0.0f;
    auto [it, fresh] = bools_.try_emplace(id);
    BoolAnim& a = it->second;
    a.used = now_;
    // Written as a negation so that a NaN duration jumps too.
    if (fresh || !(duration > 0)) {
        a.progress = target;
    } else {
        const double dt = std::max(0.0, now_ - a.at);
        const float step = static_cast<float>(dt / duration);
        a.progress = on ? std::min(1.0f, a.progress + step) : std::max(0.0f, a.progress - step);
    }
    a.at = now_;
    if (a.progress != target) moving_ = true;
    return ease_out_cubic(a.progress);
}

float AnimStore::animate_value(Id id, float target, float duration) {
    auto [it, fresh] = values_.try_emplace(id);
    ValueAnim& a = it->second;
    a.used = now_;
    auto shown = [&]() {
        if (!(duration > 0)) return a.to;
        const double t = std::clamp((now_ - a.start) / duration, 0.0, 1.0);
        // Returning the target itself, not a computed value, makes the exact comparison below
        // settle.
        if (t >= 1.0) return a.to;
        return static_cast<float>(a.from + (a.to - a.from) * t);
    };
    if (fresh || !(duration > 0)) {
        a.from = a.to = target;
        a.start = now_;
    } else if (target != a.to) {
        // The shown value must be read before the target and start are replaced. Turned back
        // halfway from 0 to 1, it starts again from 0.5.
        a.from = shown();
        a.to = target;
        a.start = now_;
    }
    const float v = shown();
    if (v != a.to) moving_ = true;
    return v;
}

void AnimStore::end_frame() {
    // An id that returns after being dropped counts as new and starts at its target.
    std::erase_if(bools_, [&](const auto& kv) { return now_ - kv.second.used > kForgetAfter; });
    std::erase_if(values_, [&](const auto& kv) { return now_ - kv.second.used > kForgetAfter; });
}

}  // namespace tavro::ui
