#include "net/synthetic_host.h"

#include <algorithm>

namespace tavro {

void synthetic_pixel(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    const bool grid = x % 64 == 0 || y % 64 == 0;
    p[0] = grid ? 255 : static_cast<std::uint8_t>((x * 255) / 1920);
    p[1] = grid ? 255 : static_cast<std::uint8_t>((y * 255) / 1080);
    p[2] = grid ? 255 : static_cast<std::uint8_t>(((x / 160) % 2) ? 200 : 40);
    p[3] = 255;
}

Status SyntheticScreen::grab(std::vector<std::uint8_t>& rgba) {
    if (fail_after_) {
        int left = fail_after_->load();
        if (left == 0) return err("synthetic screen gone");
        if (left > 0) fail_after_->store(left - 1);
    }
    rgba.resize(std::size_t(w_) * h_ * 4);
    for (std::uint32_t y = 0; y < h_; ++y)
        for (std::uint32_t x = 0; x < w_; ++x) synthetic_pixel(x, y, &rgba[(std::size_t(y) * w_ + x) * 4]);
    // A 48-pixel square that walks along the top half, one tile row down per lap.
    const std::uint32_t side = std::min<std::uint32_t>({48, w_, h_});
    const std::uint32_t span = w_ > side ? w_ - side : 1;
    const std::uint32_t sx = (step_ * 16) % span;
    const std::uint32_t sy = h_ > side ? ((step_ * 16) / span * 64) % (h_ - side) : 0;
    for (std::uint32_t y = sy; y < sy + side; ++y)
        for (std::uint32_t x = sx; x < sx + side; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w_ + x) * 4];
            p[0] = 255, p[1] = 64, p[2] = 0, p[3] = 255;
        }
    ++step_;
    return {};
}

void RecordingInjector::inject(const proto::RemoteInput& item) {
    if (auto* k = std::get_if<proto::input::Key>(&item)) {
        std::erase_if(keys_, [&](const auto& h) { return h.scan == k->scan && h.extended == k->extended; });
        if (k->pressed) keys_.push_back(*k);
    } else if (auto* b = std::get_if<proto::input::MouseButton>(&item)) {
        std::erase(buttons_, b->button);
        if (b->pressed) buttons_.push_back(b->button);
    }
    std::lock_guard lk(log_->mu);
    log_->items.push_back(item);
    if (log_->on_item) log_->on_item(item, false);
}

void RecordingInjector::release_all() {
    std::vector<proto::RemoteInput> out;
    for (auto k : keys_) {
        k.pressed = 0;
        out.emplace_back(k);
    }
    for (auto b : buttons_) out.emplace_back(proto::input::MouseButton{b, 0});
    keys_.clear();
    buttons_.clear();
    std::lock_guard lk(log_->mu);
    for (auto& r : out) {
        log_->released.push_back(r);
        if (log_->on_item) log_->on_item(r, true);
    }
}

CursorSample ScriptedCursor::sample() {
    // Across the screen and back every 4 s at the 4 ms poll; the shape changes each half.
    const std::uint32_t t = tick_++ % 1000;
    const std::uint32_t pos = t < 500 ? t : 1000 - t;
    return CursorSample{t < 500 ? 1u : 2u, true, static_cast<std::uint16_t>(pos * 131),
                        static_cast<std::uint16_t>(pos * 65)};
}

std::optional<proto::peer::CursorShape> ScriptedCursor::shape(std::uint32_t id) {
    proto::peer::CursorShape s;
    s.id = id;
    s.w = s.h = 16;
    s.rgba.assign(16 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y; ++x) {
            std::uint8_t* p = &s.rgba[(y * 16 + x) * 4];
            p[0] = id == 1 ? 255 : 0, p[1] = 255, p[2] = 255, p[3] = 255;
        }
    return s;
}

CaptureFactory SyntheticHost::capture_factory() const {
    return [w = width, h = height, fail = fail_capture_factory,
            after = fail_after]() -> Result<CaptureBackendPtr> {
        if (fail) return err("no screen");
        return CaptureBackendPtr(std::make_unique<SyntheticScreen>(w, h, after));
    };
}

InjectorFactory SyntheticHost::injector_factory() const {
    return [log = input]() -> std::unique_ptr<InputInjector> {
        return std::make_unique<RecordingInjector>(log);
    };
}

CursorFactory SyntheticHost::cursor_factory() const {
    return [on = cursor]() -> std::unique_ptr<CursorSource> {
        if (!on) return nullptr;
        return std::make_unique<ScriptedCursor>();
    };
}

}  // namespace tavro
