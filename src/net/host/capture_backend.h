#pragma once
// The screen-grabber interface of a host stream, the wrappers between the grabbers and
// the capture thread, and the choice of grabber.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "common/wake_fd.h"
#include "net/host/clock.h"
#include "net/host/sink.h"
#include "platform/capture_frame.h"

namespace tavro::host {

using platform::CaptureFrame;
using platform::ChangeWait;

class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    // Size of the frames produced now (at most 1920 wide).
    virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
    virtual Status grab(CaptureFrame& frame) = 0;
    // False, frame untouched, when nothing changed since this backend last filled it.
    virtual Result<bool> grab_changed(CaptureFrame& frame) = 0;
    virtual std::string name() const = 0;
    // Whether the mouse cursor is drawn into frames from the next grab on; on at start.
    virtual void set_cursor_overlay(bool on) = 0;
    // After a grab that found nothing new: sleeps until the screen may have changed
    // (Changed), `wake` is notified or the deadline passes (Quiet). A backend that cannot
    // tell answers Unsupported at once and is grabbed at the normal pace.
    virtual ChangeWait wait_change(Instant /*deadline*/, const WakeFd& /*wake*/) {
        return ChangeWait::Unsupported;
    }
};

using BackendPtr = std::unique_ptr<CaptureBackend>;
using BackendFactory = std::function<Result<BackendPtr>()>;

// Any grabber with the five operations as a CaptureBackend.
template <class G>
class GrabberBackend final : public CaptureBackend {
  public:
    explicit GrabberBackend(std::unique_ptr<G> g) : g_(std::move(g)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return g_->size(); }
    Status grab(CaptureFrame& f) override { return g_->grab(f); }
    Result<bool> grab_changed(CaptureFrame& f) override { return g_->grab_changed(f); }
    std::string name() const override { return g_->name(); }
    void set_cursor_overlay(bool on) override { g_->set_cursor_overlay(on); }
    ChangeWait wait_change(Instant deadline, const WakeFd& wake) override {
        if constexpr (requires { g_->wait_change(deadline, wake); })
            return g_->wait_change(deadline, wake);
        else
            return ChangeWait::Unsupported;
    }

  private:
    std::unique_ptr<G> g_;
};

// Primary grabber with a fallback: after a failure beginning "access_lost" the primary is
// rebuilt (at most once every 2 s); any other failure hands the session to the fallback.
class FallbackCapture final : public CaptureBackend {
  public:
    FallbackCapture(BackendFactory rebuild, BackendFactory make_fallback, BackendPtr primary,
                    BackendPtr fallback, LogFn log, HostClock* clock = nullptr);

    std::pair<std::uint32_t, std::uint32_t> size() const override;
    Status grab(CaptureFrame& frame) override;
    Result<bool> grab_changed(CaptureFrame& frame) override;
    std::string name() const override;
    void set_cursor_overlay(bool on) override;
    ChangeWait wait_change(Instant deadline, const WakeFd& wake) override;

    static constexpr Nanos kRebuildBackoff = std::chrono::seconds(2);

  private:
    Result<bool> use_fallback(CaptureFrame& frame);

    BackendFactory rebuild_;
    BackendFactory make_fallback_;
    BackendPtr primary_;
    BackendPtr fallback_;
    std::optional<Instant> last_rebuild_;
    bool cursor_overlay_ = true;
    LogFn log_;
    HostClock* clock_;
};

// Carries the overlay switch of the network thread into the backend it wraps; the switch
// takes effect at the next grab.
class OverlayToggle final : public CaptureBackend {
  public:
    OverlayToggle(BackendPtr inner, std::shared_ptr<std::atomic<bool>> shared, LogFn log);

    std::pair<std::uint32_t, std::uint32_t> size() const override { return inner_->size(); }
    Status grab(CaptureFrame& frame) override;
    Result<bool> grab_changed(CaptureFrame& frame) override;
    std::string name() const override { return inner_->name(); }
    void set_cursor_overlay(bool on) override;
    // A switch not yet applied counts as a change: the next grab applies it.
    ChangeWait wait_change(Instant deadline, const WakeFd& wake) override;

  private:
    void apply();
    BackendPtr inner_;
    std::shared_ptr<std::atomic<bool>> shared_;
    bool applied_ = true;
    LogFn log_;
};

// The grabbers to choose from: tests hand in their own.
struct GrabberFactories {
    BackendFactory primary;   // "xshm"
    BackendFactory fallback;  // "ximage"
};
GrabberFactories x11_grabbers(bool baseline);

// TAVRO_CAPTURE "ximage" (or "gdi", any case, untrimmed) or baseline mode: the bare
// fallback grabber. Otherwise the primary inside a FallbackCapture, or the fallback alone
// inside one when the primary cannot be made.
Result<BackendPtr> choose_capture_backend(bool baseline, LogFn log,
                                          const GrabberFactories& grabbers);
// The network thread's factory: choose_capture_backend over the X11 grabbers.
Result<BackendPtr> make_capture_backend(bool baseline, LogFn log);

}  // namespace tavro::host
