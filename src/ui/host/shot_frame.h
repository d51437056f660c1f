#pragma once
// The screenshot run's window: the GUI host's frame.
#include "ui/host/host.h"
#include "ui/host/shot.h"

namespace tavro::ui {

class FrameShotHost final : public ShotHost {
  public:
    explicit FrameShotHost(Frame f) : f_(f) {}
    void request_repaint() override { f_.request_repaint(); }
    void request_repaint_after(std::chrono::milliseconds d) override {
        f_.request_repaint_after(d);
    }
    float pixels_per_point() const override { return f_.pixels_per_point(); }
    Rect content_rect() const override {
        return {{0, 0}, {f_.viewport().inner_width, f_.viewport().inner_height}};
    }
    void capture(std::function<void(ShotHost&, RgbaImage)> receiver) override {
        // The frame is a handle on the host, which outlives every capture it runs.
        f_.screenshot([receiver = std::move(receiver), f = f_](RgbaImage img) {
            FrameShotHost h(f);
            receiver(h, std::move(img));
        });
    }
    void close() override { f_.close(); }

  private:
    Frame f_;
};

}  // namespace tavro::ui
