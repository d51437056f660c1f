/*
 * Supplies a screen, an input sink and a cursor that need no real display or devices. The screen
 * draws a computed picture that advances with each grab, the injector records what it is given in
 * a shared log, and the cursor follows a fixed path. SyntheticHost hands them out through the same
 * factory types the network client uses, with switches to make capture fail or leave the cursor
 * out.
 */
#include "net/synthetic_host.h"

#include <algorithm>

namespace tavro {

Status SyntheticScreen::grab(host::CaptureFrame& frame) {
    if (fail_after_) {
        // Counts down the grabs that may still succeed: from 2, two grabs work and the third
        // fails, as does each later one while the count stays 0. A negative value never fails.
        const int left = fail_after_->load();
        if (left == 0) return err("synthetic screen gone");
        if (left > 0) fail_after_->store(left - 1);
    }
    frame.width = w_;
    frame.height = h_;
    frame.data.resize(std::size_t(w_) * h_ * 4);
    // In full motion the picture slides left by 8 pixels a grab and wraps round, so nearly the
    // whole frame changes; otherwise only the square moves.
    const std::uint32_t shift = full_motion_ ? step_ * 8 : 0;
    for (std::uint32_t y = 0; y < h_; ++y) {
        std::uint8_t* row = &frame.data[std::size_t(y) * w_ * 4];
        for (std::uint32_t px = 0; px < w_; ++px) {
            const std::uint32_t x = (px + shift) % w_;
            std::uint8_t* p = row + std::size_t(px) * 4;  // BGRA
            const bool grid = x % 64 == 0 || y % 64 == 0;
            // std::max avoids a division by zero on a screen one pixel wide.
            p[2] = grid ? 255 : static_cast<std::uint8_t>(x * 255 / std::max(1u, w_ - 1));
            p[1] = grid ? 255 : static_cast<std::uint8_t>(y * 255 / std::max(1u, h_ - 1));
            p[0] = grid ? 255 : ((x / 160) % 2 ? 200 : 40);
            p[3] = 255;
        }
    }
    // A square that walks along the rows of tiles, 16 pixels a grab.
    const std::uint32_t side = std::min<std::uint32_t>({48, w_, h_});
    // At 1920x1080 span is 1872. Grab 116 puts the square at x 1856, y 0, and grab 117 wraps it to
    // x 0, y 64. Both remainders keep it inside the frame.
    const std::uint32_t span = w_ > side ? w_ - side : 1;
    const std::uint32_t sx = (step_ * 16) % span;
    const std::uint32_t sy = h_ > side ? ((step_ * 16) / span * 64) % (h_ - side) : 0;
    for (std::uint32_t y = sy; y < sy + side; ++y)
        for (std::uint32_t x = sx; x < sx + side; ++x) {
            std::uint8_t* p = &frame.data[(std::size_t(y) * w_ + x) * 4];
            p[0] = 0, p[1] = 64, p[2] = 255, p[3] = 255;
        }
    ++step_;
    return {};
}

// Every successful grab is reported as changed, without comparing pixels.
Result<bool> SyntheticScreen::grab_changed(host::CaptureFrame& frame) {
    Status st = grab(frame);
    if (!st) return err(st.error());
    return true;
}

// Notes what is held so that release_all can undo it. The callback runs with the log's mutex held,
// so it must not lock it again.
void RecordingInjector::inject(const proto::RemoteInput& item) {
    host::update_pressed_inputs(held_, item);
    std::lock_guard lk(log_->mu);
    log_->items.push_back(item);
    if (log_->on_item) log_->on_item(item, false);
}

void RecordingInjector::release_all() {
    auto out = host::take_release_events(held_);
    std::lock_guard lk(log_->mu);
    for (auto& r : out) {
        log_->released.push_back(r);
        if (log_->on_item) log_->on_item(r, true);
    }
}

host::CursorInfo ScriptedCursor::cursor_info() {
    // Runs to the bottom right corner and back in 1000 calls: tick 250 gives x 959, y 539, tick
    // 500 gives 1919, 1079. The handle changes from 1 to 2 at the turn.
    const std::uint32_t t = tick_++ % 1000;
    const std::int32_t pos = static_cast<std::int32_t>(t < 500 ? t : 1000 - t);
    return host::CursorInfo{t < 500 ? 1u : 2u, pos * 1919 / 500, pos * 1079 / 500, true};
}

std::optional<host::CursorImage> ScriptedCursor::cursor_image(std::uint64_t handle) {
    host::CursorImage img;
    img.width = img.height = 16;
    // Zero alpha leaves the upper right half transparent; the triangle is white for handle 1 and
    // cyan for others.
    img.rgba.assign(16 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y; ++x) {
            std::uint8_t* p = &img.rgba[(y * 16 + x) * 4];
            p[0] = handle == 1 ? 255 : 0, p[1] = 255, p[2] = 255, p[3] = 255;
        }
    return img;
}

CaptureFactory SyntheticHost::capture_factory() const {
    return [w = width, h = height, fail = fail_capture_factory, after = fail_after,
            motion = full_motion]() -> Result<CaptureBackendPtr> {
        if (fail) return err("no screen");
        return CaptureBackendPtr(std::make_unique<SyntheticScreen>(w, h, after, motion));
    };
}

InjectorFactory SyntheticHost::injector_factory() const {
    // Injectors from one factory share the log but each tracks its own held inputs.
    return [log = input]() -> std::unique_ptr<host::InputInjector> {
        return std::make_unique<RecordingInjector>(log);
    };
}

CursorFactory SyntheticHost::cursor_factory() const {
    return [on = cursor]() -> std::unique_ptr<host::CursorSource> {
        // With a null source on_peer_caps starts no cursor thread and leaves the overlay on.
        if (!on) return nullptr;
        return std::make_unique<ScriptedCursor>();
    };
}

}  // namespace tavro
