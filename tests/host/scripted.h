#pragma once
// A backend that plays a script: each grab takes the next step; an empty script means
// "nothing changed". Used where a failure must come at an exact grab.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/host/capture_backend.h"

namespace tavro::test {

struct Step {
    std::string error;                                  // non-empty: fail with it
    std::function<void(platform::CaptureFrame&)> fill;  // null: unchanged
};

struct ScriptLog {
    std::vector<bool> overlay_calls;
    int grabs = 0;
};

class ScriptedBackend final : public host::CaptureBackend {
  public:
    ScriptedBackend(std::string name, std::deque<Step> steps,
                    std::shared_ptr<ScriptLog> log = std::make_shared<ScriptLog>())
        : name_(std::move(name)), steps_(std::move(steps)), log_(std::move(log)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {w_, h_}; }
    Status grab(platform::CaptureFrame& f) override {
        auto r = grab_changed(f);
        if (!r.ok()) return Error{r.error()};
        return {};
    }
    Result<bool> grab_changed(platform::CaptureFrame& f) override {
        ++log_->grabs;
        if (steps_.empty()) return false;
        Step s = std::move(steps_.front());
        steps_.pop_front();
        if (!s.error.empty()) return err(s.error);
        if (!s.fill) return false;
        s.fill(f);
        w_ = f.width;
        h_ = f.height;
        return true;
    }
    std::string name() const override { return name_; }
    void set_cursor_overlay(bool on) override { log_->overlay_calls.push_back(on); }

  private:
    std::string name_;
    std::deque<Step> steps_;
    std::shared_ptr<ScriptLog> log_;
    std::uint32_t w_ = 0, h_ = 0;
};

inline std::function<void(platform::CaptureFrame&)> fill_with(std::uint32_t w, std::uint32_t h,
                                                              std::uint8_t seed) {
    return [=](platform::CaptureFrame& f) {
        f.width = w;
        f.height = h;
        f.data.resize(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < f.data.size(); ++i)
            f.data[i] = std::uint8_t((i % 4 == 3) ? 255 : (i / 4 + seed) * 13);
    };
}

}  // namespace tavro::test
