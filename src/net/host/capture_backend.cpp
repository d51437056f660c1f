/*
 * Keeps a host stream supplied with screen frames when a grabber fails, and decides which grabber
 * it starts with. The switching happens inside FallbackCapture::grab_changed: an error drops the
 * primary, and the same call either installs a rebuilt one or turns to the fallback. A rebuild
 * follows only the failure of a live primary, so once the fallback has taken over it serves the
 * rest of the session. OverlayToggle works on top of any backend and compares a shared flag with
 * the last applied value before each grab.
 */
#include "net/host/capture_backend.h"

#include <cstdlib>

#include "platform/grab_x11.h"

namespace tavro::host {

namespace {

SteadyClock& steady() {
    static SteadyClock c;
    return c;
}

}  // namespace

FallbackCapture::FallbackCapture(BackendFactory rebuild, BackendFactory make_fallback,
                                 BackendPtr primary, BackendPtr fallback, LogFn log,
                                 HostClock* clock)
    : rebuild_(std::move(rebuild)),
      make_fallback_(std::move(make_fallback)),
      primary_(std::move(primary)),
      fallback_(std::move(fallback)),
      log_(std::move(log)),
      clock_(clock ? clock : &steady()) {}

// With neither grabber in place, as after a lost primary whose fallback could not be made, the
// size is 0 by 0.
std::pair<std::uint32_t, std::uint32_t> FallbackCapture::size() const {
    if (primary_) return primary_->size();
    if (fallback_) return fallback_->size();
    return {0, 0};
}

std::string FallbackCapture::name() const {
    if (primary_) return primary_->name();
    if (fallback_) return fallback_->name();
    return "none";
}

// Drops the changed flag, so success can also mean that the frame was left as it was.
Status FallbackCapture::grab(CaptureFrame& frame) {
    auto r = grab_changed(frame);
    if (!r.ok()) return Error{r.error()};
    return {};
}

// Remembered as well as forwarded, because grabbers made later have to be given the same setting.
void FallbackCapture::set_cursor_overlay(bool on) {
    cursor_overlay_ = on;
    if (primary_) primary_->set_cursor_overlay(on);
    if (fallback_) fallback_->set_cursor_overlay(on);
}

ChangeWait FallbackCapture::wait_change(Instant deadline, const WakeFd& wake) {
    if (primary_) return primary_->wait_change(deadline, wake);
    if (fallback_) return fallback_->wait_change(deadline, wake);
    return ChangeWait::Unsupported;
}

Result<bool> FallbackCapture::grab_changed(CaptureFrame& frame) {
    if (!primary_) return use_fallback(frame);
    auto r = primary_->grab_changed(frame);
    if (r.ok()) return r;
    const std::string e = r.error();
    log_line(log_, "PERF host capture-error backend=" + primary_->name() + " err=" + e);
    // Released before any rebuild, so the old grabber lets go of the screen first; the
    // frame must not keep viewing the image that goes with it.
    primary_.reset();
    frame.view = nullptr;
    // Only the first 11 characters count, so "access_lost: mode switch" also leads to a rebuild.
    if (e.size() < 11 || e.compare(0, 11, "access_lost") != 0) return use_fallback(frame);
    const Instant now = clock_->now();
    if (last_rebuild_) {
        // With a rebuild at 10 s, a loss at 11.5 s gives 1.5 s and goes to the fallback, while a
        // loss at 12 s gives exactly 2 s and may rebuild again.
        const Nanos since = now > *last_rebuild_ ? now - *last_rebuild_ : Nanos::zero();
        if (since < kRebuildBackoff) return use_fallback(frame);
    }
    // Taken before the rebuild runs, so the time the rebuild needs counts towards the backoff.
    last_rebuild_ = now;
    auto fresh = rebuild_();
    if (!fresh.ok()) {
        log_line(log_, "PERF host rebuild-failed err=" + fresh.error());
        return use_fallback(frame);
    }
    BackendPtr next = std::move(*fresh);
    // A new backend starts with the cursor drawn, so a switch to off has to be repeated before its
    // first grab.
    next->set_cursor_overlay(cursor_overlay_);
    // The new grabber has to deliver one frame before it becomes the primary; until then primary_
    // stays empty.
    auto g = next->grab_changed(frame);
    if (!g.ok()) {
        log_line(log_, "PERF host rebuild-grab-failed err=" + g.error());
        return use_fallback(frame);
    }
    primary_ = std::move(next);
    return g;
}

// The fallback is made on first need. If that fails, fallback_ stays empty and the next grab tries
// again, while the caller gets the error.
Result<bool> FallbackCapture::use_fallback(CaptureFrame& frame) {
    if (!fallback_) {
        auto f = make_fallback_();
        if (!f.ok()) return Error{f.error()};
        fallback_ = std::move(*f);
        fallback_->set_cursor_overlay(cursor_overlay_);
    }
    return fallback_->grab_changed(frame);
}

OverlayToggle::OverlayToggle(BackendPtr inner, std::shared_ptr<std::atomic<bool>> shared, LogFn log)
    : inner_(std::move(inner)), shared_(std::move(shared)), log_(std::move(log)) {}

void OverlayToggle::apply() {
    const bool v = shared_->load();
    // applied_ starts true like the backends themselves, so a flag that is on from the start
    // causes neither a call nor a log line.
    if (v == applied_) return;
    applied_ = v;
    inner_->set_cursor_overlay(v);
    log_line(log_, std::string("PERF host cursor-overlay=") + (v ? "on" : "off"));
}

Status OverlayToggle::grab(CaptureFrame& frame) {
    apply();
    return inner_->grab(frame);
}

Result<bool> OverlayToggle::grab_changed(CaptureFrame& frame) {
    apply();
    return inner_->grab_changed(frame);
}

ChangeWait OverlayToggle::wait_change(Instant deadline, const WakeFd& wake) {
    // Only compares and leaves the applying to the grab. A switch made while the inner wait
    // already sleeps is noticed at the next call.
    if (shared_->load() != applied_) return ChangeWait::Changed;
    return inner_->wait_change(deadline, wake);
}

// Writes the shared flag too; otherwise the next grab would find the old value there and undo the
// switch.
void OverlayToggle::set_cursor_overlay(bool on) {
    shared_->exchange(on);
    apply();
}

GrabberFactories x11_grabbers(bool baseline) {
    GrabberFactories f;
    f.primary = []() -> Result<BackendPtr> {
        auto g = platform::XShmGrabber::create();
        if (!g.ok()) return Error{g.error()};
        return BackendPtr(std::make_unique<GrabberBackend<platform::XShmGrabber>>(std::move(*g)));
    };
    // Captured by value because the factory is kept and called long after this function has
    // returned.
    f.fallback = [baseline]() -> Result<BackendPtr> {
        auto g = platform::XImageGrabber::create(baseline);
        if (!g.ok()) return Error{g.error()};
        return BackendPtr(std::make_unique<GrabberBackend<platform::XImageGrabber>>(std::move(*g)));
    };
    return f;
}

Result<BackendPtr> choose_capture_backend(bool baseline, LogFn log,
                                          const GrabberFactories& grabbers) {
    std::string want;
    if (const char* v = std::getenv("TAVRO_CAPTURE")) want = v;
    // Lowers ASCII letters only, whatever the locale: "XImage" becomes "ximage".
    for (char& c : want)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // An unset or unknown value is no error and takes the normal path below.
    if (baseline || want == "ximage" || want == "gdi") return grabbers.fallback();
    auto primary = grabbers.primary();
    if (primary.ok()) {
        // The null fallback is made by use_fallback when first needed. The factories are copied
        // in, so `grabbers` need not outlive the call.
        return BackendPtr(std::make_unique<FallbackCapture>(grabbers.primary, grabbers.fallback,
                                                            std::move(*primary), nullptr, log));
    }
    log_line(log, "PERF host dxgi-unavailable err=" + primary.error());
    auto fb = grabbers.fallback();
    if (!fb.ok()) return Error{fb.error()};
    // Without a primary there is no failure that could start a rebuild, so this stream stays on
    // the fallback.
    return BackendPtr(std::make_unique<FallbackCapture>(grabbers.primary, grabbers.fallback,
                                                        nullptr, std::move(*fb), log));
}

Result<BackendPtr> make_capture_backend(bool baseline, LogFn log) {
    return choose_capture_backend(baseline, std::move(log), x11_grabbers(baseline));
}

}  // namespace tavro::host
