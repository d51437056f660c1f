#pragma once
// Counts the frames the GUI holds and has not released, the bytes of decoded pixels they
// hold and the sizes of the frames they belong to; the viewer paces its frame
// acknowledgements on the count and bounds what a host can make it hold by the bytes,
// measured against the largest frame still held. Shared between the network thread and
// the GUI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tavro {

class FrameToken {
  public:
    // Called when a release leaves at most one frame held, the point at which an owed
    // acknowledgement may go: the network thread sleeps until then. Set before the first
    // frame is handed out; it runs on the releasing thread.
    void on_release(std::function<void()> hook) { on_release_ = std::move(hook); }
    std::uint32_t count() const { return count_.load(std::memory_order_acquire); }
    std::uint64_t held_bytes() const { return bytes_.load(std::memory_order_acquire); }
    // Pixels (width x height) of the largest frame a held message belongs to; 0 when
    // nothing is held.
    std::uint64_t largest_held_frame() const {
        std::lock_guard lk(mu_);
        return frames_.empty() ? 0 : frames_.rbegin()->first;
    }

  private:
    friend class FrameTokenRef;
    void hold(std::uint64_t bytes, std::uint64_t frame_pixels) {
        {
            std::lock_guard lk(mu_);
            ++frames_[frame_pixels];
        }
        count_.fetch_add(1, std::memory_order_acq_rel);
        bytes_.fetch_add(bytes, std::memory_order_acq_rel);
    }
    void release(std::uint64_t bytes, std::uint64_t frame_pixels) {
        {
            std::lock_guard lk(mu_);
            auto it = frames_.find(frame_pixels);
            if (it != frames_.end() && --it->second == 0) frames_.erase(it);
        }
        bytes_.fetch_sub(bytes, std::memory_order_acq_rel);
        count_.fetch_sub(1, std::memory_order_acq_rel);
        if (on_release_ && count() <= 1) on_release_();
    }
    std::function<void()> on_release_;
    std::atomic<std::uint32_t> count_{0};
    std::atomic<std::uint64_t> bytes_{0};
    mutable std::mutex mu_;
    std::map<std::uint64_t, std::uint32_t> frames_;  // frame pixels -> messages held
};

// One message's hold on the token: making it counts the message, its bytes and the size
// of its frame, destroying it (when the GUI drops the event that carries it) releases
// them exactly once. Move-only.
class FrameTokenRef {
  public:
    FrameTokenRef() = default;
    explicit FrameTokenRef(std::shared_ptr<FrameToken> token, std::uint64_t bytes = 0,
                           std::uint64_t frame_pixels = 0)
        : token_(std::move(token)),
          bytes_(token_ ? bytes : 0),
          frame_pixels_(token_ ? frame_pixels : 0) {
        if (token_) token_->hold(bytes_, frame_pixels_);
    }
    FrameTokenRef(FrameTokenRef&& o) noexcept
        : token_(std::move(o.token_)),
          bytes_(std::exchange(o.bytes_, 0)),
          frame_pixels_(std::exchange(o.frame_pixels_, 0)) {}
    FrameTokenRef& operator=(FrameTokenRef&& o) noexcept {
        if (this != &o) {
            release();
            token_ = std::move(o.token_);
            bytes_ = std::exchange(o.bytes_, 0);
            frame_pixels_ = std::exchange(o.frame_pixels_, 0);
        }
        return *this;
    }
    FrameTokenRef(const FrameTokenRef&) = delete;
    FrameTokenRef& operator=(const FrameTokenRef&) = delete;
    ~FrameTokenRef() { release(); }

    explicit operator bool() const { return token_ != nullptr; }
    const FrameToken* get() const { return token_.get(); }

    void release() {
        if (token_) {
            token_->release(bytes_, frame_pixels_);
            token_.reset();
            bytes_ = 0;
            frame_pixels_ = 0;
        }
    }

  private:
    std::shared_ptr<FrameToken> token_;
    std::uint64_t bytes_ = 0;
    std::uint64_t frame_pixels_ = 0;
};

}  // namespace tavro
