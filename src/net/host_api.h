#pragma once
// What the network thread uses of host capture and input: the grabber, the injector and
// the cursor reader its factories make, and the two host threads it runs for a session.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/result.h"
#include "net/clock.h"
#include "net/net_cmd.h"
#include "proto/src/remote_input.h"

namespace tavro {

// The viewer acknowledged frame `seq`; `at` is when the network thread received it.
struct AckStamp {
    std::uint32_t seq = 0;
    MonoTime at{};
};

// The screen grabber. The network thread only asks its size; the capture thread owns it.
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
    // Fills `rgba` (width * height * 4) with the current screen. An error ends the stream.
    virtual Status grab(std::vector<std::uint8_t>& rgba) = 0;
    virtual void set_cursor_overlay(bool on) = 0;
};
using CaptureBackendPtr = std::unique_ptr<CaptureBackend>;

// Passes the network thread's overlay switch to the backend it wraps before each grab.
class OverlayToggle final : public CaptureBackend {
  public:
    OverlayToggle(CaptureBackendPtr inner, std::shared_ptr<std::atomic<bool>> flag)
        : inner_(std::move(inner)), flag_(std::move(flag)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return inner_->size(); }
    Status grab(std::vector<std::uint8_t>& rgba) override;
    void set_cursor_overlay(bool on) override { inner_->set_cursor_overlay(on); }

  private:
    CaptureBackendPtr inner_;
    std::shared_ptr<std::atomic<bool>> flag_;
    bool applied_ = true;
};

class InputInjector {
  public:
    virtual ~InputInjector() = default;
    virtual void inject(const proto::RemoteInput& item) = 0;
    // Releases every key and button still held.
    virtual void release_all() = 0;
};

// The host's cursor, polled by the cursor thread.
struct CursorSample {
    std::uint32_t shape = 0;  // 0 none
    bool visible = false;
    std::uint16_t x = 0, y = 0;  // fractions 0..65535 of the screen
};
class CursorSource {
  public:
    virtual ~CursorSource() = default;
    virtual CursorSample sample() = 0;
    // The picture of a shape id, once per new id.
    virtual std::optional<proto::peer::CursorShape> shape(std::uint32_t id) = 0;
};

using CaptureFactory = std::function<Result<CaptureBackendPtr>()>;
using InjectorFactory = std::function<std::unique_ptr<InputInjector>()>;
using CursorFactory = std::function<std::unique_ptr<CursorSource>()>;

struct CaptureConfig {
    Receiver<AckStamp> acks;
    Sender<NetCmd> net;
    std::uint32_t sid = 0;
    std::chrono::milliseconds interval{33};
    std::size_t window = 2;
    unsigned encode_threads = 1;
    bool adaptive = true;
    CaptureBackendPtr backend;  // the OverlayToggle
    std::shared_ptr<std::atomic<bool>> stop;
};

// The stream values: 33 ms, window 2, processors up to 8, adaptive; baseline 66 ms, 1, 1, off.
CaptureConfig capture_config_defaults(bool baseline);

// What the capture thread hands back: an encoded frame, or the failure of its capture.
struct CaptureFailure {
    std::string text;
};
using HostOutput = std::variant<proto::peer::Frame, CaptureFailure>;

// Posts HostFrame, or CaptureFailed (the text is dropped). True only when a frame was
// queued.
bool post_host_msg(const Sender<NetCmd>& net, std::uint32_t sid, HostOutput out);

// Body of "tavro-capture": until stopped (checked every 10 ms at least) or the acks
// channel closes; at most `window` frames in flight.
void capture_thread_loop(CaptureConfig cfg);

// Body of "tavro-cursor": every 4 ms, posts HostCursor when the shape or position changed.
void cursor_thread_loop(std::unique_ptr<CursorSource> src, Sender<NetCmd> net, std::uint32_t sid,
                        std::shared_ptr<std::atomic<bool>> stop);

}  // namespace tavro
