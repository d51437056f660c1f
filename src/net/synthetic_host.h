#pragma once
// Host capture and input without a desktop: a synthetic screen, an injector that records
// what it was asked to do, and a cursor that follows a fixed path. Used by the headless
// client, the tests and the benchmarks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/host_api.h"

namespace tavro {

// A w x h test picture: colour bands, a grid and a square that moves one step per grab,
// so that every grab changes a few tiles.
class SyntheticScreen final : public host::CaptureBackend {
  public:
    // `full_motion`: the whole picture moves with every grab, so every tile changes.
    SyntheticScreen(std::uint32_t w, std::uint32_t h, std::shared_ptr<std::atomic<int>> fail_after,
                    bool full_motion = false)
        : w_(w), h_(h), full_motion_(full_motion), fail_after_(std::move(fail_after)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {w_, h_}; }
    Status grab(host::CaptureFrame& frame) override;
    Result<bool> grab_changed(host::CaptureFrame& frame) override;
    std::string name() const override { return "synthetic"; }
    void set_cursor_overlay(bool) override {}

  private:
    std::uint32_t w_, h_;
    std::uint32_t step_ = 0;
    bool full_motion_;
    std::shared_ptr<std::atomic<int>> fail_after_;  // grabs left before failing; <0 never
};

// What the host was asked to inject, shared with whoever watches it.
struct InputLog {
    std::mutex mu;
    std::vector<proto::RemoteInput> items;     // injected, in order
    std::vector<proto::RemoteInput> released;  // sent by release_all
    // Called (under the lock) for every item; `released` for those of release_all.
    std::function<void(const proto::RemoteInput&, bool released)> on_item;
    std::vector<proto::RemoteInput> snapshot() {
        std::lock_guard lk(mu);
        return items;
    }
};

class RecordingInjector final : public host::InputInjector {
  public:
    explicit RecordingInjector(std::shared_ptr<InputLog> log) : log_(std::move(log)) {}
    ~RecordingInjector() override { release_all(); }
    void inject(const proto::RemoteInput& item) override;
    void release_all() override;

  private:
    std::shared_ptr<InputLog> log_;
    host::PressedInputs held_;
};

// Walks across a 1920 x 1080 screen and back every 4 s of polls, with a new shape each way.
class ScriptedCursor final : public host::CursorSource {
  public:
    host::CursorInfo cursor_info() override;
    std::pair<std::int32_t, std::int32_t> screen_size() override { return {1920, 1080}; }
    std::optional<host::CursorImage> cursor_image(std::uint64_t handle) override;

  private:
    std::uint32_t tick_ = 0;
};

// The three factories over these doubles.
struct SyntheticHost {
    std::uint32_t width = 640, height = 360;
    bool full_motion = false;
    bool fail_capture_factory = false;
    std::shared_ptr<std::atomic<int>> fail_after = std::make_shared<std::atomic<int>>(-1);
    bool cursor = true;
    std::shared_ptr<InputLog> input = std::make_shared<InputLog>();

    CaptureFactory capture_factory() const;
    InjectorFactory injector_factory() const;
    CursorFactory cursor_factory() const;
};

}  // namespace tavro
