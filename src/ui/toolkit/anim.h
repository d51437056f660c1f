#pragma once
// The animation store: values that move over time, kept between frames under a widget
// id. Two kinds, as the screens use them: the value animation (linear from the value
// shown when the target last changed to the new target) and the eased on/off
// animation (0 to 1 and back through ease_out_cubic). Whatever is still moving after a
// frame asks for the next one; a still window asks for nothing.
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace tavro::ui {

using Id = std::uint32_t;  // ImGuiID

// Ids are hashes of a parent id and a key, the way ImGui makes its own.
Id hash_id(Id parent, std::string_view key);
Id hash_id(Id parent, std::uint64_t key);

// 1 - (1 - c)^3 with c = t held to 0..1.
float ease_out_cubic(float t);

class AnimStore {
  public:
    // The GUI time every animation of the coming frame reads.
    void begin_frame(double now);
    double now() const { return now_; }

    // On/off emphasis: a linear progress moving 1/duration per second towards `on`,
    // returned through ease_out_cubic. The first call for an id starts at its target.
    // A duration that is not positive jumps.
    float animate_bool(Id id, bool on, float duration);
    // The value shown: linear from where it stood when `target` last changed, reaching
    // `target` `duration` seconds later. The first call for an id starts at the target.
    float animate_value(Id id, float target, float duration);

    // True when an animation had not reached its target in this frame.
    bool moving() const { return moving_; }
    // Drops ids not used for a while, so the store does not grow without bound.
    void end_frame();
    std::size_t size() const { return bools_.size() + values_.size(); }

  private:
    struct BoolAnim {
        float progress = 0;
        double at = 0;  // GUI time of the last update
        double used = 0;
    };
    struct ValueAnim {
        float from = 0, to = 0;
        double start = 0;
        double used = 0;
    };
    std::unordered_map<Id, BoolAnim> bools_;
    std::unordered_map<Id, ValueAnim> values_;
    double now_ = 0;
    bool moving_ = false;
};

}  // namespace tavro::ui
